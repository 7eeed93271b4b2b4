// What the script's commands do on Windows: the dialog's texts, the registry, the environment,
// and the actions of setup_actions*.cpp.
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/script.h"
#include "shell/setup_actions.h"
#include "shell/shell.h"
#include "ui/win32/control_ids.h"

namespace {

class WinScriptHost : public ScriptHost {
 public:
  void ExpandEnvironment(const char* in, char* out, size_t outSize) override {
    DWORD n = ExpandEnvironmentStringsA(in, out, DWORD(outSize));
    if (n == 0 || n > outSize) {  // failed or did not fit: keep the text unexpanded
      size_t len = strlen(in);
      if (len >= outSize) len = outSize - 1;
      memcpy(out, in, len);
      out[len] = 0;
    }
  }
  bool ReadProgramFilesDir(char* out, size_t outSize) override {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
      return false;
    DWORD type = 0, size = DWORD(outSize - 1);
    LONG rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    out[size < outSize ? size : outSize - 1] = 0;
    return true;
  }
  void SetTitle(void* window, const char* text) override {
    if (window) SetWindowTextA(static_cast<HWND>(window), text);
  }
  void ProposeDestination(void* window, const char* destination, const char* scriptPath) override {
    HWND dialog = static_cast<HWND>(window);
    if (!dialog) return;
    HWND box = GetDlgItem(dialog, IDC_START_FOLDER);
    SendMessageA(box, CB_ADDSTRING, 0, LPARAM(scriptPath));
    if (strcmp(destination, scriptPath) != 0) SendMessageA(box, CB_ADDSTRING, 0, LPARAM(destination));
    SetWindowTextA(box, destination);
  }
  bool LoadSavedPath(const char* scriptPath, char* destination, size_t size) override {
    return ::LoadSavedPath(destination, size);
  }
  void Delete(void*, const char* mask) override { DeleteMatching(mask); }
  void Setup(const char* commandLine) override { Run(commandLine, false); }
  void Presetup(void*, const char* commandLine) override { Run(commandLine, true); }
  void Shortcut(void*, char (*parameters)[kScriptLineSize]) override { MakeShortcut(parameters); }
  void TempFolder(void* window, char* value, const char* first, const char* second) override {
    PrepareTempFolder(static_cast<HWND>(window), value, first, second);
  }

 private:
  // RunProgram works on a command buffer of its own that it may change.
  static void Run(const char* commandLine, bool presetup) {
    char* command = new (std::nothrow) char[kScriptLineSize];
    if (!command) return;
    snprintf(command, kScriptLineSize, "%s", commandLine);
    RunProgram(command, presetup);
    delete[] command;
  }
};

WinScriptHost gHost;

}  // namespace

void InstallScriptHost() { SetScriptHost(&gHost); }

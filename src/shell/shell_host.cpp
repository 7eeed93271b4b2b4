// What the script's commands do on Windows. Programs, deletion, shortcuts, the remembered path
// and the temporary folder are not part of this module yet: those commands are recognised and
// do nothing.
#include <cstring>

#include "shell/script.h"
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
};

WinScriptHost gHost;

}  // namespace

void InstallScriptHost() { SetScriptHost(&gHost); }

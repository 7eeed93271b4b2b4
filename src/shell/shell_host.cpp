// What the script's commands do on Windows: the dialog's texts, the registry, the environment,
// and the actions of setup_actions*.cpp.
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/script.h"
#include "shell/setup_actions.h"
#include "shell/shell.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

void WinScriptHost::ExpandEnvironment(const char* in, char* out, size_t outSize) {
  DWORD n = ExpandEnvironmentStringsA(in, out, DWORD(outSize));
  // The returned count includes the terminator, so a count equal to outSize still fits. A larger
  // count is the size that would have been needed.
  if (n == 0 || n > outSize) {  // failed or did not fit: keep the text unexpanded
    size_t len = strlen(in);
    // For example, with outSize 8 and a 10-character input, the first 7 characters are kept.
    if (len >= outSize) len = outSize - 1;
    memcpy(out, in, len);
    out[len] = 0;
  }
}

bool WinScriptHost::ReadProgramFilesDir(char* out, size_t outSize) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  // The size is one short of the buffer so the terminator placed below always fits.
  DWORD type = 0, size = DWORD(outSize - 1);
  LONG rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // A string stored without a terminator gets one here, at the byte count returned.
  out[size < outSize ? size : outSize - 1] = 0;
  return true;
}

void WinScriptHost::SetTitle(void* window, const char* text) {
  if (window)
    SetWindowTextA(static_cast<HWND>(window), text);
  else if (installer.windowless)
    snprintf(installer.title, sizeof(installer.title), "%s", text);  // for a dialog made later
}

void WinScriptHost::ProposeDestination(void* window, const char* destination, const char* scriptPath) {
  HWND dialog = static_cast<HWND>(window);
  if (!dialog) {
    // Install reads this copy when there is no dialog box.
    if (installer.windowless) snprintf(installer.destination, sizeof(installer.destination), "%s", destination);
    return;
  }
  HWND box = GetDlgItem(dialog, IDC_START_FOLDER);
  // The script's path is always offered in the list, and the destination is added only when it
  // differs. The box then shows the destination.
  SendMessageA(box, CB_ADDSTRING, 0, LPARAM(scriptPath));
  if (strcmp(destination, scriptPath) != 0) SendMessageA(box, CB_ADDSTRING, 0, LPARAM(destination));
  SetWindowTextA(box, destination);
}

// The script path argument is not used: the destination buffer's contents on entry serve as the
// lookup key.
bool WinScriptHost::LoadSavedPath(const char*, char* destination, size_t size) {
  return ::LoadSavedPath(installer.script, destination, size);
}

void WinScriptHost::Delete(void*, const char* mask) {
  // DeleteMatching refuses any mask that leads outside the destination, and the refusal is only
  // reported in the pane.
  if (DeleteMatching(mask)) return;
  char line[kScriptLineSize + 80];
  snprintf(line, sizeof(line), "Delete=%s: not done, it leads outside the destination", mask);
  AppendPaneLine(installer, false, line);
}
void WinScriptHost::Setup(const char* commandLine) { Run(commandLine, false); }
void WinScriptHost::Presetup(void*, const char* commandLine) { Run(commandLine, true); }
void WinScriptHost::Shortcut(void*, char (*parameters)[kScriptLineSize]) { MakeShortcut(parameters); }

void WinScriptHost::TempFolder(void* window, char* value, const char* first, const char* second) {
  PrepareTempFolder(installer, static_cast<HWND>(window), value, first, second);
}

// RunProgram works on a command buffer of its own that it may change.
void WinScriptHost::Run(const char* commandLine, bool presetup) {
  char* command = new (std::nothrow) char[kScriptLineSize];
  if (!command) return;
  // A command longer than the buffer is cut to kScriptLineSize - 1 characters before RunProgram
  // appends the command-line tail.
  snprintf(command, kScriptLineSize, "%s", commandLine);
  RunProgram(installer, command, presetup);
  delete[] command;
}

// The Windows half of the script's actions: starting programs through the shell, the TempMode
// question, shortcuts through the shell link object, and the remembered destination in the
// registry. The rules they follow are in setup_actions.cpp.
#include <windows.h>
// (the system headers below need windows.h first)
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "fs/folders.h"
#include "fs/path_names.h"
#include "base/run_context.h"
#include "shell/setup_actions.h"
#include "shell/shell.h"
#include "base/extract_ui.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

const char kSavedPathKey[] = "Software\\Zolvex SFX";

const char* OrNull(const char* text) { return text && text[0] ? text : nullptr; }

// Waits for a started program: the start dialog hides meanwhile; the queue is kept from filling
// by dropping one message after every 100 ms step.
void WaitForProgram(HWND dialog, HANDLE process) {
  // The dialog counts as hidden only if it was visible, so a dialog that was already hidden is not
  // shown again afterwards.
  bool hidden = dialog && IsWindowVisible(dialog);
  if (hidden) ShowWindow(dialog, SW_HIDE);
  // The program gets up to two seconds to become ready for input, and the result is not checked.
  // Without a message queue it returns at once.
  WaitForInputIdle(process, 2000);
  // Every result other than a timeout ends the loop, WAIT_FAILED included, so a failing handle
  // cannot keep it spinning.
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOW);
}

// The system folder and the Windows folder only: a program of that name beside the installer
// (a downloads folder) is never taken for the system's.
bool FindSystemProgram(const char* name, char* full) {
  char system[MAX_PATH], windows[MAX_PATH], folders[2 * MAX_PATH + 2];
  UINT s = GetSystemDirectoryA(system, MAX_PATH);
  UINT w = GetWindowsDirectoryA(windows, MAX_PATH);
  // A count of zero is a failure, and a count of MAX_PATH or more is the size the folder would
  // need, so a cut-off folder name never gets into the search list.
  if (s == 0 || s >= MAX_PATH || w == 0 || w >= MAX_PATH) return false;
  // The buffer holds both folders, the separating semicolon and the terminator.
  snprintf(folders, sizeof(folders), "%s;%s", system, windows);
  // SearchPathA adds ".exe" only when the name has no extension. A result of kScriptLineSize or
  // more is the size needed rather than a path written, so it counts as not found.
  DWORD n = SearchPathA(folders, name, ".exe", kScriptLineSize, full, nullptr);
  return n > 0 && n < kScriptLineSize;
}

}  // namespace

void RunProgram(Installer& installer, char* command, bool presetup) {
  const SfxScript& s = installer.script;
  AppendCommandTail(command, kScriptLineSize, s.commandLineTail);
  // Every way out of RunProgram after this line deletes launch.
  ProgramLaunch* launch = new (std::nothrow) ProgramLaunch();
  if (!launch) return;
  if (!PrepareLaunch(command, presetup, launch, FindSystemProgram)) {
    delete launch;
    return;
  }
  SHELLEXECUTEINFOA request;
  memset(&request, 0, sizeof(request));
  request.cbSize = sizeof(request);
  // NOCLOSEPROCESS returns the process handle to wait on. FLAG_NO_UI keeps the first attempt from
  // showing the shell's error box.
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  // A null verb gives the file's default action.
  request.lpVerb = launch->installVerb ? "Install" : nullptr;
  request.lpFile = launch->file;
  request.lpParameters = launch->parameters;
  request.nShow = SW_SHOWNORMAL;
  bool started = ShellExecuteExA(&request) != 0;
  if (!started) {
    // Once more with the command as written, and with the system's own error message this time.
    request.fMask &= ~SEE_MASK_FLAG_NO_UI;
    // Only the file changes in this retry; the parameters and verb from PrepareLaunch stay.
    request.lpFile = command;
    started = ShellExecuteExA(&request) != 0;
  }
  if (started) {
    // The shell may hand the file to a process that is already running and return no handle, and
    // then there is nothing to wait for.
    if (request.hProcess && (s.tempMode || presetup)) WaitForProgram(installer.mainDialog, request.hProcess);
    if (request.hProcess) CloseHandle(request.hProcess);
    // The pause is in milliseconds, and zero means no pause.
    if (int pause = PauseAfterProgram(launch->writtenFile, s.tempMode != 0, presetup)) Sleep(DWORD(pause));
  }
  delete launch;
}

void PrepareTempFolder(Installer& installer, HWND dialog, char* value, const char* first, const char* second) {
  SfxScript& s = installer.script;
  char folder[1024];
  TempFolder& temp = installer.tempFolder;
  // The temporary folder is made only once. Later calls reuse the path it already holds.
  if (!temp.Path()[0]) temp.Create(folder, sizeof(folder));
  // A windowless run has no box to fill, so the folder becomes the destination that Install reads
  // later.
  if (dialog)
    SetDlgItemTextA(dialog, IDC_START_FOLDER, temp.Path());
  else if (installer.windowless)
    snprintf(installer.destination, sizeof(installer.destination), "%s", temp.Path());
  // The folder is prepared and proposed even when no question is asked.
  if (!value[0] || s.silentFromCommandLine) return;
  // Question and title share one allocation of two halves, kScriptLineSize bytes each.
  char* question = new (std::nothrow) char[2 * kScriptLineSize];
  if (!question) return;
  char* title = question + kScriptLineSize;
  TempModeQuestion(value, first, second, question, title);
  // Any answer but Yes declines, and so does a box that fails and returns zero. The cancel request
  // then makes InstallWithoutWindow skip Install.
  if (MessageBoxA(dialog, question, title, MB_ICONQUESTION | MB_YESNO) != IDYES) {
    s.tempModeDeclined = 1;
    installer.run->State().cancelRequest = 1;
    if (dialog) EndDialog(dialog, 1);
  }
  delete[] question;
}

bool GetSpecialFolder(int folderId, char* out) {
  // A failure leaves out empty.
  out[0] = 0;
  IMalloc* allocator = nullptr;
  // The shell's allocator is needed to free the item list that SHGetSpecialFolderLocation returns.
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  LPITEMIDLIST item = nullptr;
  bool ok = false;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &item)) && item) {
    char path[MAX_PATH] = {};
    ok = SHGetPathFromIDListA(item, path) != 0;
    if (ok) snprintf(out, 1024, "%s", path);
    allocator->Free(item);
  }
  allocator->Release();
  // A folder that resolves to an empty path counts as none.
  return ok && out[0];
}

bool CreateShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile) {
  // S_FALSE, meaning COM was already initialised, also counts as success and is matched by one
  // CoUninitialize. A failed initialisation is not undone.
  HRESULT init = CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      !link) {
    if (SUCCEEDED(init)) CoUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description);
  if (iconFile) link->SetIconLocation(iconFile, 0);
  if (arguments) link->SetArguments(arguments);
  char folder[1024];
  snprintf(folder, sizeof(folder), "%s", target);
  // The shortcut starts in the target's own folder. If the target has no folder part, no working
  // directory is set.
  RemoveNameComponent(folder);
  if (folder[0]) link->SetWorkingDirectory(folder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    wchar_t wide[MAX_PATH];
    // The conversion uses the ANSI code page. A link path longer than MAX_PATH wide characters
    // fails the conversion, and no file is saved.
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0) saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  link->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  // Only the save decides the result. The setters' results are not checked.
  return saved;
}

// Of the parameters, index 0 picks the special folder, 1 is the target with its arguments, 3 the
// description and 5 the icon. Indexes 2 and 4, with 1, form the file path.
void MakeShortcut(char (*parameters)[kScriptLineSize]) {
  // Target, arguments, and the paths: about 16 KB, taken from the heap.
  struct Work {
    char target[kScriptLineSize], arguments[kScriptLineSize];
    char fullTarget[1024], special[1024], path[1024], folder[1024];
  };
  // Value-initialisation zeroes every buffer, so a folder that ShortcutFilePath leaves untouched
  // reads as empty.
  Work* w = new (std::nothrow) Work();
  if (!w) return;
  SplitShortcutTarget(parameters[1], w->target, w->arguments);
  FullPathName(w->target, w->fullTarget, sizeof(w->fullTarget));
  // Without the special folder there is no place for the shortcut: nothing is made.
  if (GetSpecialFolder(ShortcutFolderId(parameters[0]), w->special) &&
      ShortcutFilePath(w->special, parameters[2], parameters[4], parameters[1], w->path, w->folder,
                       sizeof(w->path))) {
    // The result is not checked. A folder that could not be made shows up as CreateShortcut
    // failing to save.
    CreateFolderChain(w->path, nullptr, true);
    CreateShortcut(w->fullTarget, w->path, OrNull(parameters[3]), OrNull(w->arguments), OrNull(parameters[5]));
    // The folder's listing is refreshed only when ShortcutFilePath gave a folder.
    if (w->folder[0]) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, w->folder, nullptr);
  }
  delete w;
}

void StoreChosenPath(const SfxScript& s, const char* destination) {
  // A destination is remembered only with SavePath set and a known script path.
  if (!s.savePath || !s.scriptPath[0]) return;
  char name[1024];
  // The value name is derived from the script path, so each script keeps its own destination.
  SavedPathValueName(s.scriptPath, name, sizeof(name));
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  // The length includes the terminator. A failed write is ignored.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination), DWORD(strlen(destination) + 1));
  RegCloseKey(key);
}

bool LoadSavedPath(const SfxScript& script, char* path, size_t size) {
  if (!script.savePath) return false;
  char name[1024];
  // The value name comes from what path holds on entry, so path is both the lookup key and the
  // output.
  SavedPathValueName(path, name, sizeof(name));
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char value[1024];
  // One byte is held back so a terminator always fits, since the registry may store a string
  // without one.
  DWORD type = 0, length = sizeof(value) - 1;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &length);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // For example, a stored "C:\App" with its terminator gives a length of 7, and writing value[7]
  // adds a second, harmless terminator.
  value[length < sizeof(value) ? length : sizeof(value) - 1] = 0;
  // An expandable string is copied as stored, without expanding it.
  snprintf(path, size, "%s", value);
  return true;
}

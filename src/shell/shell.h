// The module's own pieces shared by its entry, start dialog and license dialog (Win32 only).
#pragma once
#include <windows.h>

#include "shell/script.h"
#include "sys/codepage.h"

// Full path of the module's own file: the archive to extract and the translation block's home.
extern char modulePath[1024];
extern WChar modulePathW[1024];

// The process entry's first call (module_runtime.cpp): restricts where libraries are loaded from
// for the rest of the process (library_safety.cpp).
void SecureLibraryLoading();

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs "LICENSEDLG": 1 accepted (or nothing to show), 0 declined.
int RunLicenseDialog(HWND owner);
// The engine's fatal end: shows the lines and waits for Close.
void FinishAfterFatal();
// Installs the Win32 script host (registry, dialog texts, environment).
void InstallScriptHost();

// The script's actions (setup_actions_win.cpp). command holds kScriptLineSize bytes and changes.
void RunProgram(char* command, bool presetup);
// TempMode in its folder phase: makes the temporary folder, proposes it, asks the question.
void PrepareTempFolder(HWND dialog, char* value, const char* first, const char* second);
void MakeShortcut(char (*parameters)[kScriptLineSize]);
bool CreateShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile);
// The path of a special folder (1024 bytes); false when the system has none.
bool GetSpecialFolder(int folderId, char* out);
// The remembered destination of SavePath.
void StoreChosenPath(const char* destination);
bool LoadSavedPath(char* path, size_t size);

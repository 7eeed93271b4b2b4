// The module's own pieces shared by its entry, start dialog and license dialog (Win32 only).
#pragma once
#include <windows.h>

#include "sys/codepage.h"

// Full path of the module's own file: the archive to extract and the translation block's home.
extern char modulePath[1024];
extern WChar modulePathW[1024];

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs "LICENSEDLG": 1 accepted (or nothing to show), 0 declined.
int RunLicenseDialog(HWND owner);
// The engine's fatal end: shows the lines and waits for Close.
void FinishAfterFatal();
// Installs the Win32 script host (registry, dialog texts, environment).
void InstallScriptHost();

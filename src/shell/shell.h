// The module's own pieces shared by its entry, start dialog and license dialog (Win32 only).
#pragma once
#include <windows.h>

#include "shell/script.h"
#include "shell/setup_actions.h"
#include "sys/codepage.h"
#include "ui/win32/win_ui.h"

// The process entry's first call (module_runtime.cpp): restricts where libraries are loaded from
// for the rest of the process (library_safety.cpp).
void SecureLibraryLoading();

struct Installer;

// What the script's commands do on Windows (shell_host.cpp): the dialog's texts, the registry,
// the environment, and the actions of setup_actions*.cpp, for one installation.
class WinScriptHost : public ScriptHost {
 public:
  explicit WinScriptHost(Installer& installer) : installer(installer) {}
  void ExpandEnvironment(const char* in, char* out, size_t outSize) override;
  bool ReadProgramFilesDir(char* out, size_t outSize) override;
  void SetTitle(void* window, const char* text) override;
  void ProposeDestination(void* window, const char* destination, const char* scriptPath) override;
  bool LoadSavedPath(const char* scriptPath, char* destination, size_t size) override;
  void Delete(void* window, const char* mask) override;
  void Setup(const char* commandLine) override;
  void Presetup(void* window, const char* commandLine) override;
  void Shortcut(void* window, char (*parameters)[kScriptLineSize]) override;
  void TempFolder(void* window, char* value, const char* first, const char* second) override;

 private:
  void Run(const char* commandLine, bool presetup);
  Installer& installer;
};

// One installation as the module's entry owns it: the dialogs' state of the run, the script
// and the host its commands act through. The start and license dialogs reach it through
// DialogRun.
struct Installer : WinRun {
  SfxScript script;
  WinScriptHost host{*this};
  TempFolder tempFolder;  // TempMode's folder, removed at the end
  // Full path of the module's own file: the archive to extract and the translation block's home.
  char modulePath[1024] = {};
  WChar modulePathW[1024] = {};
  bool damaged = false;  // the installer failed a checksum before anything was done

  void RunPhase(void* window, int phase) { RunScript(script, host, window, phase); }
};
inline Installer& DialogInstaller(HWND dialog) { return static_cast<Installer&>(DialogRun(dialog)); }

// The start dialog (start_dialog.cpp).
int RunStartDialog(Installer& installer);
// Reads the archive comment and runs the script's early phase (before any window exists); a
// script that fails its checksum, or an archive that fails its integrity record (any volume
// there), marks the installer damaged instead.
void PrepareRun(Installer& installer);
// The end of a damaged installer, before anything was written: exit code 3 and (unless the run
// is unattended) the box that asks for a fresh copy.
void EndDamaged(Installer& installer);
// Silent mode 1: the whole installation without a window; the start dialog is made only to show
// how a run with errors ended.
void InstallWithoutWindow(Installer& installer);
// Runs "LICENSEDLG": 1 accepted (or nothing to show), 0 declined.
int RunLicenseDialog(Installer& installer, HWND owner);
// The engine's fatal end: shows the lines and waits for Close.
void FinishAfterFatal(WinRun& win);

// The script's actions (setup_actions_win.cpp). command holds kScriptLineSize bytes and changes.
void RunProgram(Installer& installer, char* command, bool presetup);
// TempMode in its folder phase: makes the temporary folder, proposes it, asks the question.
void PrepareTempFolder(Installer& installer, HWND dialog, char* value, const char* first, const char* second);
void MakeShortcut(char (*parameters)[kScriptLineSize]);
bool CreateShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile);
// The path of a special folder (1024 bytes); false when the system has none.
bool GetSpecialFolder(int folderId, char* out);
// The remembered destination of SavePath.
void StoreChosenPath(const SfxScript& script, const char* destination);
bool LoadSavedPath(const SfxScript& script, char* path, size_t size);

// The start dialog: loads the script, proposes the destination, and runs the installation inside
// its Install button.
#include <windows.h>
// (the system headers below need windows.h first)
#include <richedit.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_reader.h"
#include "archive/integrity_record.h"
#include "base/run_context.h"
#include "base/messages.h"
#include "crypt/crc32.h"
#include "fs/folders.h"
#include "shell/destination.h"
#include "shell/extract_all.h"
#include "shell/script.h"
#include "shell/setup_actions.h"
#include "shell/shell.h"
#include "sys/error_text.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

constexpr int kPane = IDC_START_LOG;
// The log's last line after a run that did not finish.
constexpr int kMessageCancelled = 134;
constexpr int kMessageStopped = 135;
// The dialog's creation parameter when it is made only to show how a windowless run ended.
constexpr LPARAM kShowEnd = 1;

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A destination made a full path, as the dialog's box would show it.
void MakeFullDestination(char* destination, size_t size) {
  char full[1024];
  DWORD n = destination[0] ? GetFullPathNameA(destination, sizeof(full), full, nullptr) : 0;
  if (n > 0 && n < sizeof(full) && n < size) memcpy(destination, full, n + 1);
}

// Reads the script; false when the integrity record says the archive was damaged on its way
// (checked first: a truncated download is told as that, not as whatever broke first).
bool LoadComment(Installer& w) {
  RunContext& run = *w.run;
  bool intact = true;
  run.Errors().Reset();
  SfxScript& s = w.script;
  ArchiveReader* archive = new (std::nothrow) ArchiveReader(run);
  if (!archive) return intact;
  if (archive->Open(w.modulePath, w.modulePathW[0] ? w.modulePathW : nullptr)) {
    char name[sizeof(w.modulePath)];
    memcpy(name, w.modulePath, sizeof(name));
    intact = CheckArchiveIntegrity(*archive, name, sizeof(name)) != IntegrityDamaged;
    ByteBuffer comment;
    bool read = archive->ReadComment(&comment);
    // A script that fails its checksum is no script to follow: without it the run would install
    // into another folder without the title, license, Path and Silent the author gave.
    if (!read && run.Errors().Code() == ExitBadChecksum) w.damaged = true;
    if (read && comment.size() > 0) {
      char* text = static_cast<char*>(malloc(comment.size() + 1));
      if (text) {
        memcpy(text, comment.data(), comment.size());
        text[comment.size()] = 0;
        free(s.commentText);
        s.commentText = text;
        s.commentLength = int(comment.size());
      }
    }
    archive->Close();
  }
  delete archive;
  run.Errors().EndIfStopped();  // a read error, or a cancelled password for the headers
  return intact;
}

// Puts a read-only rich edit control in the place of the resource's plain text pane.
void ReplacePane(HWND dialog, HINSTANCE instance) {
  HWND old = GetDlgItem(dialog, kPane);
  if (!old) return;
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // With a horizontal scroll bar beside the vertical one: the log does not wrap its lines (a path
  // is never broken), the introduction before it does.
  HWND rich = CreateWindowExA(0, "RichEdit", "", 0x50A10844 | WS_HSCROLL | ES_AUTOHSCROLL, r.left, r.top,
                              r.right - r.left + 1, r.bottom - r.top + 1, dialog, reinterpret_cast<HMENU>(kPane),
                              instance, nullptr);
  if (!rich) return;
  SendMessageA(rich, EM_SETTARGETDEVICE, 0, 0);
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(old);
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)))
    SendMessageA(rich, WM_SETFONT, WPARAM(font), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
}

void EnableAutoComplete(HWND box) {
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoCompleteFn autoComplete = nullptr;
  static bool looked = false;
  DWORD version = GetVersion();
  if ((version & 0x80000000u) || (version & 0xFF) < 5) return;  // NT 5 or later only
  if (!looked) {
    looked = true;
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoCompleteFn>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (!autoComplete) return;
  char cls[16];
  HWND edit = box;
  if (!GetClassNameA(box, cls, sizeof(cls)) || lstrcmpiA(cls, "EDIT") != 0) edit = FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit) autoComplete(edit, 0x10);
}

// The folder browser opens at the folder the box shows, or the nearest one of its parents
// that exists.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED || !data) return 0;
  char folder[1024];
  snprintf(folder, sizeof(folder), "%s", reinterpret_cast<const char*>(data));
  while (folder[0]) {
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SendMessageA(window, BFFM_SETSELECTIONA, TRUE, LPARAM(folder));
      break;
    }
    char* cut = strrchr(folder, '\\');
    if (!cut) break;
    if (cut == folder + 2 && folder[1] == ':') {  // "C:\x" goes to "C:\", and "C:\" is the end
      if (cut[1] == 0) break;
      cut[1] = 0;
    } else {
      *cut = 0;
    }
  }
  return 0;
}

bool BrowseForFolder(HWND owner, const char* title, const char* start, char* out) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  CoInitialize(nullptr);  // the new-style folder browser needs COM on this thread
  char display[MAX_PATH];
  BROWSEINFOA info;
  memset(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = 0x41;  // file-system folders only, new dialog style
  info.lpfn = BrowseCallback;
  info.lParam = LPARAM(start);
  bool ok = false;
  if (LPITEMIDLIST item = SHBrowseForFolderA(&info)) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(item, path)) {
      snprintf(out, 1024, "%s", path);
      ok = true;
    }
    allocator->Free(item);
  }
  allocator->Release();
  return ok;
}

// A relative destination (Path=.\\Sub) is shown as the full path the files will go to.
void ShowFullDestination(HWND dialog) {
  HWND box = GetDlgItem(dialog, IDC_START_FOLDER);
  char text[1024], full[1024];
  auto fullPath = [&](const char* path) {
    DWORD n = path[0] ? GetFullPathNameA(path, sizeof(full), full, nullptr) : 0;
    return n > 0 && n < sizeof(full) && strcmp(full, path) != 0;
  };
  int count = int(SendMessageA(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; i++) {
    LRESULT length = SendMessageA(box, CB_GETLBTEXTLEN, WPARAM(i), 0);
    if (length <= 0 || length >= LRESULT(sizeof(text))) continue;
    SendMessageA(box, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
    if (!fullPath(text)) continue;
    SendMessageA(box, CB_DELETESTRING, WPARAM(i), 0);
    SendMessageA(box, CB_INSERTSTRING, WPARAM(i), LPARAM(full));
  }
  GetWindowTextA(box, text, sizeof(text));
  if (fullPath(text)) SetWindowTextA(box, full);
}

// The start dialog becomes the run's window: the owner of messages, with its icon, its picture
// and the rich edit pane.
void TakeDialog(Installer& w, HWND dialog) {
  w.mainDialog = dialog;
  w.run->State().messageOwner = dialog;
  if (w.dialogIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(w.dialogIcon));
  ShowPicture(GetDlgItem(dialog, IDC_START_BITMAP), w.dialogBitmap);
  ReplacePane(dialog, w.instance);
}


// The dialog of a windowless run that ended with something to show: the lines it kept, the
// destination it used, and Close.
void InitialiseShowEnd(Installer& w, HWND dialog) {
  TakeDialog(w, dialog);
  if (w.title[0]) SetWindowTextA(dialog, w.title);
  SetDlgItemTextA(dialog, IDC_START_FOLDER, w.destination);
  EnableWindow(GetDlgItem(dialog, IDC_START_FOLDER), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
  SetDlgItemTextA(dialog, IDOK, w.run->Text(MSG_CLOSE).text);
  ShowFirstErrorLine(w);  // writes the kept lines
  SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDOK)), TRUE);
}

void Initialise(Installer& w, HWND dialog) {
  SfxScript& s = w.script;
  TakeDialog(w, dialog);
  char folder[1024] = {};
  GetCurrentDirectoryA(sizeof(folder), folder);
  SetDlgItemTextA(dialog, IDC_START_FOLDER, folder);
  EnableAutoComplete(GetDlgItem(dialog, IDC_START_FOLDER));
  if (w.logMode) FlushPaneLog(w);  // what reading the comment wrote (PrepareRun)
  HWND pane = GetDlgItem(dialog, kPane);
  if (w.logMode == 0) {
    char intro[1600] = {};
    for (int id = MSG_INTRO_1; id <= MSG_INTRO_6; id++) {
      strcat(intro, " ");
      strcat(intro, w.run->Text(id).text);
    }
    if (s.silentMode == 0 && w.startView) ShowHtmlText(*w.startView, w.instance, pane, intro);
  }
  if (s.commentLength > 0) {
    w.RunPhase(dialog, PhaseDialog);
    ShowFullDestination(dialog);
    if (s.introText) {
      if (s.silentMode == 0 && w.startView) ShowHtmlText(*w.startView, w.instance, pane, s.introText);
      free(s.introText);
      s.introText = nullptr;
    }
    if (s.silentMode != 1 && RunLicenseDialog(w, dialog) == 0) {
      w.run->State().cancelRequest = 1;
      EndDialog(dialog, 1);
      return;
    }
    w.RunPhase(dialog, PhaseTempFolder);
  }
  if (s.silentMode == 2) EnableWindow(GetDlgItem(dialog, IDC_START_FOLDER), FALSE);
  if (s.tempMode) {
    EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_START_FOLDER), FALSE);
  }
  if (s.silentMode != 0 && w.run->State().cancelRequest == 0) {
    if (s.silentMode == 1)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
}

// The install sequence, on the start dialog or (dialog null) in a windowless silent run.
void Install(Installer& w, HWND dialog) {
  RunContext& run = *w.run;
  char destination[1024] = {};
  if (dialog)
    GetDlgItemTextA(dialog, IDC_START_FOLDER, destination, sizeof(destination));
  else
    snprintf(destination, sizeof(destination), "%s", w.destination);
  if (w.finished) {
    if (w.runEnded) run.State().cancelRequest = 2;
    EndDialog(dialog, 1);
    return;
  }
  if (dialog) {
    HWND pane = GetDlgItem(dialog, kPane);
    if (run.State().errorLines == 0) SetWindowTextA(pane, "");
    SetFocus(pane);
  }
  // The extraction is given the destination as a full path; the script's actions (Presetup,
  // Delete, Shortcut and the setup programs) take their paths relative to it and start there, so
  // it is also the current folder from here on.
  MakeFullDestination(destination, sizeof(destination));
  SetLastError(0);
  CreateFolderChain(destination, nullptr, false);
  DWORD createError = GetLastError();
  bool accessible = SetCurrentDirectoryA(destination) != 0;
  if (!accessible) {
    // The reason: why the folder could not be made, else why it cannot be entered.
    DWORD error = createError != 0 && createError != ERROR_ALREADY_EXISTS ? createError : GetLastError();
    char reason[256], text[1400];
    SysErrorText(int(error), reason, sizeof(reason));
    snprintf(text, sizeof(text), "\"%s\"\n%s%s%s", destination, run.Text(MSG_FOLDER_NOT_ACCESSIBLE).text,
             reason[0] ? ": " : "", reason);
    run.Errors().Record(ExitWarning);
    FlushPaneLog(w);
    if (!w.unattended) MessageBoxA(dialog, text, run.Text(MSG_ERROR).text, MB_ICONWARNING | MB_OK);
    run.State().errorLines++;
    if (dialog) EndDialog(dialog, 0);
    return;
  }
  StoreChosenPath(w.script, destination);
  w.extracting = 1;
  if (dialog) {
    EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_START_FOLDER), FALSE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  }
  w.RunPhase(dialog, PhasePresetup);
  w.RunPhase(dialog, PhaseDelete);
  // The script's Overwrite answers the replace prompt for the whole extraction.
  w.ui->replaceAll = w.script.replaceAll != 0;
  w.ui->skipAll = w.script.skipAll != 0;
  if (!ExtractAll(run, w.modulePath, w.modulePathW, destination)) {
    run.Errors().Record(ExitCreateFailed);
    run.Ui().ShowError(nullptr, run.Text(MSG_CANNOT_CREATE_FOLDER).text, destination);
  }
  w.RunPhase(dialog, PhaseShortcut);
  if (dialog) EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  w.extracting = 0;
  FlushPaneLog(w);
  if (run.State().errorLines > 0) {
    w.finished = 1;
    if (dialog) {
      SetDlgItemTextA(dialog, IDOK, run.Text(MSG_CLOSE).text);
      // Close takes the focus (in the pane, the dialog manager would select all the lines).
      SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDOK)), TRUE);
      ShowFirstErrorLine(w);
    }
    // An unattended run ends here: its exit code tells how.
    if (w.unattended) return;
    int code = run.Errors().Code();
    int id = code == ExitCreateFailed ? MSG_FILES_NOT_CREATED
             : code != ExitBadChecksum ? MSG_ERRORS_ENCOUNTERED
             : run.Errors().OnlyEncryptedChecksumFailures() ? MSG_PASSWORD_MAY_BE_WRONG
                                                          : MSG_FILES_CORRUPT;
    MessageBoxA(dialog, run.Text(id).text, run.Text(MSG_ERROR).text, MB_ICONWARNING | MB_OK);
    // A windowless run shows its lines now, in the dialog it did not need until here.
    if (!dialog) {
      RunDialog(w, "STARTDLG", nullptr, StartDialogProc, kShowEnd);
      w.mainDialog = nullptr;
    }
  } else if (dialog) {
    EndDialog(dialog, 1);
  }
}

void Cancel(Installer& w, HWND dialog) {
  RunContext& run = *w.run;
  if (w.extracting) run.State().cancelRequest = 1;
  if (!w.extracting || run.State().errorLines == 0) {
    run.State().cancelRequest = 2;
    EndDialog(dialog, 0);
  }
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Installer& w = DialogInstaller(dialog);
  switch (message) {
    case WM_INITDIALOG:
      if (lParam == kShowEnd) {
        InitialiseShowEnd(w, dialog);
        return FALSE;  // Close has the focus
      }
      Initialise(w, dialog);
      return w.finished ? FALSE : TRUE;  // a silent run that ended with errors chose the focus
    case WM_DESTROY:
      ReleasePaneLog(w);
      ReleasePicture(GetDlgItem(dialog, IDC_START_BITMAP), w.dialogBitmap);
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Install(w, dialog);
          return TRUE;
        case IDCANCEL:
          Cancel(w, dialog);
          return TRUE;
        case IDC_START_BROWSE: {
          char proposed[1024] = {}, folder[1024], destination[1024];
          GetDlgItemTextA(dialog, IDC_START_FOLDER, proposed, sizeof(proposed));
          if (BrowseForFolder(dialog, w.run->Text(MSG_SELECT_FOLDER).text, proposed, folder)) {
            JoinChosenFolder(proposed, w.script.scriptPath[0] != 0, folder, destination, sizeof(destination));
            SetDlgItemTextA(dialog, IDC_START_FOLDER, destination);
          }
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

}  // namespace

int RunStartDialog(Installer& installer) {
  return RunDialog(installer, "STARTDLG", nullptr, StartDialogProc, 0);
}

void FinishAfterFatal(WinRun& win) {
  Installer& w = static_cast<Installer&>(win);
  RunContext& run = *w.run;
  w.finished = 1;
  HWND dialog = w.mainDialog;
  if (dialog) {
    SetDlgItemTextA(dialog, IDOK, w.run->Text(MSG_CLOSE).text);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);  // Close must work: the run is over
  }
  w.extracting = 0;
  w.runEnded = 1;
  if (!dialog && w.windowless && !w.unattended && run.State().cancelRequest != 2 &&
      (w.script.commentLength != 0 || w.logMode != 0)) {
    // A windowless run: its lines, how it ended, and Close, in the dialog made for them.
    bool cancelled = run.State().cancelRequest != 0 || run.Errors().Code() == ExitUserCancel;
    AppendPaneLine(w, false, w.run->Text(cancelled ? kMessageCancelled : kMessageStopped).text);
    w.windowless = false;  // the dialog may show this once
    RunDialog(w, "STARTDLG", nullptr, StartDialogProc, kShowEnd);
    w.mainDialog = nullptr;
  }
  if (dialog && run.State().cancelRequest != 2) {
    ShowWindow(dialog, SW_SHOW);
    if (w.script.commentLength == 0 && w.logMode == 0) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);  // nothing to show: Close at once
    } else {
      // The last line of the log says how the run ended.
      bool cancelled = run.State().cancelRequest != 0 || run.Errors().Code() == ExitUserCancel;
      AppendPaneLine(w, false, w.run->Text(cancelled ? kMessageCancelled : kMessageStopped).text);
      ShowFirstErrorLine(w);
      SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDOK)), TRUE);
    }
    MSG msg;
    while (run.State().cancelRequest != 2 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // The dialog's keys work here as in its own loop: Esc is Cancel, Enter is Close.
      if (IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (w.script.tempMode) w.tempFolder.Remove();
}

void PrepareRun(Installer& w) {
  w.logMode = 0;
  bool intact = LoadComment(w);
  if (w.damaged) return;
  // The early phase only takes settings (Silent among them: a silent run shows no box).
  if (w.script.commentLength > 0) w.RunPhase(nullptr, PhaseEarly);
  w.unattended = w.script.silentMode == 1;
  w.damaged = !intact;
}

void EndDamaged(Installer& w) {
  RunContext& run = *w.run;
  run.Errors().Record(ExitBadChecksum);
  if (!w.unattended)
    MessageBoxA(nullptr, w.run->Text(MSG_INSTALLER_DAMAGED).text, w.run->Text(MSG_ERROR).text,
                MB_ICONERROR | MB_OK);
}

void InstallWithoutWindow(Installer& w) {
  SfxScript& s = w.script;
  w.windowless = true;
  GetCurrentDirectoryA(sizeof(w.destination), w.destination);
  if (s.commentLength > 0) {
    w.RunPhase(nullptr, PhaseDialog);
    MakeFullDestination(w.destination, sizeof(w.destination));
    free(s.introText);  // shown only when the dialog is
    s.introText = nullptr;
    w.RunPhase(nullptr, PhaseTempFolder);
  }
  if (w.run->State().cancelRequest == 0) Install(w, nullptr);
}

#include <windows.h>
// (the system headers below need windows.h first)
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/run_context.h"
#include "fs/path_names.h"
#include "ui/percent.h"
#include "ui/win32/win_ui.h"
#include "ui/win32/control_ids.h"

bool WinExtractUi::AskPassword(int kind, const char* fileName, char* password128) {
  FlushPaneLog(win);
  int result = RunPasswordDialog(win, fileName, password128);
  if (result == 0) {
    password128[0] = 0;
    Run().cancelRequest = 1;
    return false;
  }
  password128[127] = 0;
  return password128[0] != 0;
}

int WinExtractUi::AskNextVolume(char* volumeName1024) {
  FlushPaneLog(win);
  int result = RunNextVolumeDialog(win, volumeName1024);
  if (result == 1) return 1;
  if (result != -1) Run().cancelRequest = 1;  // Cancel: the run ends as cancelled
  return 0;
}

void WinExtractUi::AskReplace(char* answer, char* name1024, uint32_t newSize, uint32_t newDosTime) {
  // The prompts show the name below the destination, as the log lines do; the path itself keeps
  // the destination in front.
  const char* destination = run->options.destination;
  size_t prefix = strlen(destination);
  if (prefix >= 1024 || CompareNoCaseN(name1024, destination, prefix) != 0) prefix = 0;
  while (true) {
    int result;
    if (replaceAll)
      result = ReplaceYes;
    else if (skipAll)
      result = ReplaceNo;
    else {
      FlushPaneLog(win);
      result = RunReplaceDialog(win, name1024, name1024 + prefix, newSize, newDosTime);
    }
    switch (result) {
      case ReplaceYesToAll:
        replaceAll = true;
        [[fallthrough]];
      case ReplaceYes:
        SetFileAttributesA(name1024, FILE_ATTRIBUTE_NORMAL);
        *answer = 'Y';
        return;
      case ReplaceNoToAll:
        skipAll = true;
        *answer = 'N';
        return;
      case ReplaceRename: {
        // The box shows the name below the destination; the new name is a name in the same
        // folder, so the folder part shown, when it is left as it was, is not part of the answer
        // (anything else goes to the engine as typed, which refuses it).
        char shown[1024];
        snprintf(shown, sizeof(shown), "%s", name1024 + prefix);
        size_t folder = size_t(NamePart(shown) - shown);
        char folderShown[1024];
        snprintf(folderShown, sizeof(folderShown), "%.*s", int(folder), shown);
        if (RunRenameDialog(win, shown) == 1) {
          bool sameFolder = folder > 0 && CompareNoCaseN(shown, folderShown, folder) == 0 &&
                            NamePart(shown) == shown + folder;
          snprintf(name1024, 1024, "%s", sameFolder ? shown + folder : shown);
          *answer = 'R';
          return;
        }
        continue;  // the rename was cancelled: ask again
      }
      case ReplaceCancel:
        Run().cancelRequest = 1;
        *answer = 'C';
        return;
      case ReplaceNo:
      default:  // also a prompt that could not be created: keep the existing file
        *answer = 'N';
        return;
    }
  }
}

bool WinExtractUi::ShowFileLine(const char* name, bool passedOver) {
  char line[1024];
  snprintf(line, sizeof(line), Text(passedOver ? MSG_SKIPPING : MSG_EXTRACTING).text, name);
  AppendPaneLine(win, false, line);
  PumpBetweenFiles(win);
  return Run().cancelRequest == 0;
}

// The pane's messages may change the system's last error, which the caller may report next.
void WinExtractUi::ShowErrorText(const char* text) {
  DWORD saved = GetLastError();
  ShowErrorLine("%s", text);
  if (saved != 0) SetLastError(saved);
}

// With the system's reason when the line has one ("Cannot create folder x: Access is denied").
void WinExtractUi::WriteErrorLine(const char* text) {
  if (!reason[0]) {
    AppendPaneLine(win, true, text);
    return;
  }
  char line[1400];
  snprintf(line, sizeof(line), "%s: %s", text, reason);
  AppendPaneLine(win, true, line);
}

void WinExtractUi::ShowMessage(const char* text) {
  char line[1024];
  snprintf(line, sizeof(line), "%s", text);
  AppendPaneLine(win, false, line);
}

// Called for every read: the bar is sent only a new position, and the messages are handled by
// the engine's throttled poll (PumpMessages).
void WinExtractUi::ShowProgress(int64_t total, int64_t done) {
  // The bar moves only when the percentage does, and at most every 40 ms (the end at once): each
  // move repaints it at once, and a repaint per data block, or per percent of a fast run, is
  // wasted work. 25 moves a second still look continuous.
  HWND dialog = win.mainDialog;
  if (dialog) {
    int percent = Percent(uint32_t(done), uint32_t(total));
    DWORD now = GetTickCount();
    if (dialog != shownFor ||
        (percent != shown && (percent == 100 || percent < shown || now - shownAt >= 40))) {
      SendDlgItemMessageA(dialog, IDC_START_PROGRESS, PBM_SETPOS, WPARAM(percent), 0);
      shownFor = dialog;
      shown = percent;
      shownAt = now;
    }
  }
}

// Everything waiting, up to a bound so that a flood of input cannot stall the extraction.
void WinExtractUi::PumpMessages() {
  MSG msg;
  for (int i = 0; i < 64 && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); i++) PumpOneMessage(win);
}

bool WinExtractUi::AskRetry(const char* text) {
  if (win.unattended) return false;  // the failure ends the run; its line and exit code tell it
  DWORD saved = GetLastError();
  FlushPaneLog(win);
  int answer = MessageBoxA(static_cast<HWND>(Run().messageOwner), text, Text(MSG_ERROR).text,
                           MB_RETRYCANCEL | MB_ICONWARNING);
  SetLastError(saved);
  return answer == IDRETRY;
}

void WinExtractUi::FinishAfterFatal() {
  if (finishHook) finishHook(win);
}

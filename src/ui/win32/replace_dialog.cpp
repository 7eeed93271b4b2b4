// The replace prompt: name, icon, sizes and dates of the existing and the new file.
#include <windows.h>
// (the system headers below need windows.h first)
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/run_context.h"
#include "ui/win32/win_ui.h"
#include "ui/win32/control_ids.h"

namespace {

// Builds "<modified text> <short date> <time without seconds>" in the user's locale. Each part
// buffer holds 51 bytes but the calls are given 50, so a part always keeps its terminator, and a
// part whose format call fails stays empty because the buffers start zeroed.
void FormatStamp(HWND dialog, const SYSTEMTIME& st, char* out, size_t size) {
  char date[51] = {}, time[51] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 50);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 50);
  snprintf(out, size, "%s %s %s", DialogRun(dialog).run->Text(MSG_MODIFIED_ON).text, date, time);
}

// Writes the grouped number followed by the run's bytes word into control id.
void ShowSize(HWND dialog, int id, uint32_t size) {
  char number[20], line[128];
  FormatNumber(int32_t(size), number);
  snprintf(line, sizeof(line), "%s %s", number, DialogRun(dialog).run->Text(MSG_BYTES).text);
  SetDlgItemTextA(dialog, id, line);
}

// What the replace prompt shows: the existing file's name and the new file's size and time.
struct ReplacePrompt {
  const char* name;   // the existing file, looked up by this path
  const char* shown;  // and shown by this one
  uint32_t newSize;
  uint32_t newDosTime;
};

// Fills the existing file's side first. When FindFirstFileA cannot find name, it returns after
// setting the shown name and the old icon, so both times, both sizes and the new icon stay empty.
// The one shell icon goes to both icon controls; ReplaceProc destroys it once, through the old
// control, when the dialog ends.
void InitReplace(HWND dialog, const ReplacePrompt& prompt) {
  char name[1024];
  // The lookups work on a bounded copy of the path; a path over 1023 characters is cut to 1023.
  snprintf(name, sizeof(name), "%s", prompt.name);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, prompt.shown);
  SHFILEINFOA info;
  memset(&info, 0, sizeof(info));
  HICON icon = nullptr;
  if (SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON)) icon = info.hIcon;
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, WPARAM(icon), 0);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Only the found data is needed, so the search handle is closed at once.
  FindClose(search);
  FILETIME local;
  SYSTEMTIME st;
  char line[256];
  // The last-write time is UTC and is made local before formatting; if either conversion fails,
  // the old time control stays empty.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st)) {
    FormatStamp(dialog, st, line, sizeof(line));
    SetDlgItemTextA(dialog, IDC_REPLACE_OLD_TIME, line);
  }
  // A folder shows no existing size; the new size is still shown when it is not zero.
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder) ShowSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);
  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, WPARAM(icon), 0);
  FILETIME newTime;
  // newDosTime holds the DOS date in its high 16 bits and the DOS time in its low 16 bits. The
  // result is formatted as it is, without a local-time conversion.
  if (DosDateTimeToFileTime(WORD(prompt.newDosTime >> 16), WORD(prompt.newDosTime & 0xFFFF), &newTime) &&
      FileTimeToSystemTime(&newTime, &st)) {
    FormatStamp(dialog, st, line, sizeof(line));
    SetDlgItemTextA(dialog, IDC_REPLACE_NEW_TIME, line);
  }
  if (!folder || prompt.newSize != 0) ShowSize(dialog, IDC_REPLACE_NEW_SIZE, prompt.newSize);
}

// At WM_INITDIALOG, lParam is the ReplacePrompt of RunReplaceDialog. Each answer button maps to a
// ReplaceResult, and IDCANCEL (Esc or the close box) counts as Cancel. Any other command returns
// FALSE and leaves the dialog open.
INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitReplace(dialog, *reinterpret_cast<const ReplacePrompt*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      int result = 0;
      switch (LOWORD(wParam)) {
        case IDC_REPLACE_YES: result = ReplaceYes; break;
        case IDC_REPLACE_NO: result = ReplaceNo; break;
        case IDC_REPLACE_RENAME: result = ReplaceRename; break;
        case IDC_REPLACE_YES_ALL: result = ReplaceYesToAll; break;
        case IDC_REPLACE_NO_ALL: result = ReplaceNoToAll; break;
        case IDC_REPLACE_CANCEL: case IDCANCEL: result = ReplaceCancel; break;
        default: return FALSE;
      }
      // The icon is read back from the control, so it is destroyed exactly once, whichever button
      // ends the dialog.
      HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
      if (icon) DestroyIcon(icon);
      EndDialog(dialog, result);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// The prompt lives on this stack frame; the dialog is modal, so the pointer passed as LPARAM stays
// valid for as long as RunDialog runs.
int RunReplaceDialog(WinRun& win, const char* name, const char* shown, uint32_t newSize, uint32_t newDosTime) {
  ReplacePrompt prompt{name, shown, newSize, newDosTime};
  return RunDialog(win, "REPLACEFILEDLG", win.mainDialog, ReplaceProc, LPARAM(&prompt));
}

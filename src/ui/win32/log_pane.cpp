// The log in the start dialog's text pane. Lines wait in a buffer and reach the control in
// batches: at most every 250 ms while files stream past, at once for an error line, and whenever
// the run stops to show something (a prompt, a message box, the end). One insertion per batch
// with drawing switched off keeps the control from re-laying out and repainting per line, which
// is what made long runs slow; the lines themselves are the same as when written one by one.
#include <windows.h>
// (the system headers below need windows.h first)
#include <richedit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

constexpr UINT_PTR kLogTimer = 0x4C47;  // refreshes a quiet log
// Each batch costs a layout and a paint of the pane and its scroll bars whatever its size (under
// Wine some hundred round trips to the system): four a second keep the log moving.
constexpr DWORD kRefreshMs = 250;
constexpr size_t kBatchLimit = 256 * 1024;  // a batch this large goes out without waiting
constexpr int kPane = 103;

bool IsRichEdit(HWND pane) {
  char cls[32];
  if (!GetClassNameA(pane, cls, sizeof(cls))) return false;
  return _strnicmp(cls, "RichEdit", 8) == 0;
}

// While the start dialog exists the lines go out in batches (an error line at once); a silent run without a
// window keeps them all (up to the pane's own text limit), for the dialog that shows them if the
// run ends with errors.
constexpr char kPlain = 'P';
constexpr char kError = 'E';
constexpr size_t kKeptLimit = 4194304;  // the pane's text limit: more would not be shown anyway

// Writes text at the end of the pane, plain or as an error line (bold dark red); what follows is
// plain again.
void InsertAtEnd(HWND pane, bool rich, bool error, const char* text) {
  const WPARAM end = 100000000;
  SendMessageA(pane, EM_SETSEL, end, end);
  CHARFORMATA format;
  memset(&format, 0, sizeof(format));
  if (rich) {
    format.cbSize = sizeof(format);  // 60 bytes
    SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&format));
    format.bPitchAndFamily = 0;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    if (error) {
      format.dwEffects &= ~CFE_AUTOCOLOR;
      format.dwEffects |= CFE_BOLD;
      format.crTextColor = 0xA0;
    } else {
      format.dwEffects |= CFE_AUTOCOLOR;
      format.dwEffects &= ~CFE_BOLD;
    }
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(text));
  if (rich && error) {
    SendMessageA(pane, EM_SETSEL, end, end);
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  }
}

void CALLBACK LogTimerProc(HWND dialog, UINT, UINT_PTR, DWORD) { FlushPaneLog(DialogRun(dialog)); }

void ArmTimer(WinRun& w) {
  if (w.log.timerSet || !w.mainDialog) return;
  w.log.timerSet = SetTimer(w.mainDialog, kLogTimer, kRefreshMs, LogTimerProc) != 0;
}

void StopTimer(WinRun& w) {
  if (!w.log.timerSet) return;
  if (w.mainDialog) KillTimer(w.mainDialog, kLogTimer);
  w.log.timerSet = false;
}

// Switches the pane from the introduction to the log: empty, no word wrap (a path is never
// broken across lines; long lines scroll sideways).
void EnterLogMode(WinRun& w, HWND pane) {
  bool rich = w.log.rich;
  if (w.startView) w.startView->DestroyHostWindow();  // the log takes the introduction's place
  ShowWindow(pane, SW_SHOW);
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(""));
  if (rich) SendMessageA(pane, EM_SETTARGETDEVICE, 0, 1);
  // The log is made of paths: left to right also in a right-to-left dialog.
  if (GetWindowLongA(pane, GWL_EXSTYLE) & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING)) {
    KeepLeftToRight(pane);
    if (rich) {
      PARAFORMAT2 paragraph;
      memset(&paragraph, 0, sizeof(paragraph));
      paragraph.cbSize = sizeof(paragraph);
      paragraph.dwMask = PFM_ALIGNMENT | PFM_RTLPARA;
      paragraph.wAlignment = PFA_LEFT;
      SendMessageA(pane, EM_SETSEL, 0, -1);
      SendMessageA(pane, EM_SETPARAFORMAT, 0, LPARAM(&paragraph));
    }
  }
  w.log.paneInLogMode = true;
  w.log.firstErrorLine = -1;
}

void WriteBatch(PaneLog& log, HWND pane, bool error, const char* text) {
  // The text ends with a line end, so the last (empty) line is where this batch begins.
  if (error && log.firstErrorLine < 0) log.firstErrorLine = LONG(SendMessageA(pane, EM_GETLINECOUNT, 0, 0)) - 1;
  InsertAtEnd(pane, log.rich, error, text);
  // The newest line in view, from its start: the caret at the end of the text.
  const WPARAM end = 100000000;
  SendMessageA(pane, EM_SETSEL, end, end);
  SendMessageA(pane, EM_SCROLLCARET, 0, 0);
  SendMessageA(pane, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);  // (SB_LEFT may also go to the top)
}

// The start dialog's pane, looked up once per dialog (not once per line); null without a dialog.
HWND Pane(WinRun& w) {
  PaneLog& log = w.log;
  HWND dialog = w.mainDialog;
  if (!dialog) return nullptr;
  if (log.paneFor != dialog || !IsWindow(log.pane)) {
    log.paneFor = dialog;
    log.pane = GetDlgItem(dialog, kPane);
    log.rich = log.pane && IsRichEdit(log.pane);
    log.paneInLogMode = false;
  }
  return log.pane;
}

// Writes the waiting lines into the pane: each run of plain lines in one insertion, each error
// line in its own format. The kind bytes are squeezed out in place.
void WriteWaiting(PaneLog& log, HWND pane) {
  // Drawing is off while the batch goes in and the view moves to its end; the pane is then
  // painted once, with the next messages handled.
  bool visible = IsWindowVisible(pane) != 0;
  if (visible) SendMessageA(pane, WM_SETREDRAW, FALSE, 0);
  char* text = log.text;
  size_t at = 0;
  while (at < log.length) {
    char kind = text[at];
    size_t runStart = at, out = at;
    while (at < log.length && text[at] == kind) {
      at++;  // the kind byte
      char* lineEnd = static_cast<char*>(memchr(text + at, '\n', log.length - at));
      size_t n = lineEnd ? size_t(lineEnd - (text + at)) + 1 : log.length - at;
      memmove(text + out, text + at, n);
      out += n;
      at += n;
      if (kind == kError) break;  // one error line at a time: each gets its own format
    }
    char saved = text[out];
    text[out] = 0;
    WriteBatch(log, pane, kind == kError, text + runStart);
    text[out] = saved;
  }
  log.length = 0;
  log.hasError = false;
  if (log.text) log.text[0] = 0;
  if (visible) {
    SendMessageA(pane, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(pane, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);  // with the scroll bars
  }
}

}  // namespace

bool PaneLog::Append(char kind, const char* line) {
  size_t n = strlen(line);
  size_t need = length + n + 4;
  if (need > capacity) {
    size_t grown = capacity + capacity / 4 + 256;
    if (grown < need) grown = need;
    char* bigger = static_cast<char*>(realloc(text, grown));
    if (!bigger) return false;
    text = bigger;
    capacity = grown;
  }
  text[length++] = kind;
  memcpy(text + length, line, n);
  length += n;
  text[length++] = '\r';
  text[length++] = '\n';
  text[length] = 0;
  if (kind == kError) hasError = true;
  return true;
}

void AppendPaneLine(WinRun& w, bool error, const char* text) {
  PaneLog& log = w.log;
  w.logMode = 1;
  HWND pane = Pane(w);
  if (!pane && log.length + strlen(text) > (error ? kKeptLimit + 65536 : kKeptLimit)) return;
  char line[1100];
  if (!log.Append(error ? kError : kPlain, text)) {  // no memory to keep it: straight to the pane
    if (!pane) return;
    FlushPaneLog(w);
    if (!log.paneInLogMode) EnterLogMode(w, pane);
    snprintf(line, sizeof(line), "%s\r\n", text);
    WriteBatch(log, pane, error, line);
    return;
  }
  if (!pane) return;  // kept for the dialog that may show it
  if (error || log.length >= kBatchLimit || GetTickCount() - log.lastFlush >= kRefreshMs)
    FlushPaneLog(w);
  else
    ArmTimer(w);
}

void FlushPaneLog(WinRun& w) {
  PaneLog& log = w.log;
  StopTimer(w);
  HWND pane = Pane(w);
  if (!pane) return;  // no dialog: the lines wait
  log.lastFlush = GetTickCount();
  if (log.length == 0) return;
  if (!log.paneInLogMode) EnterLogMode(w, pane);
  WriteWaiting(log, pane);
}

void ShowFirstErrorLine(WinRun& w) {
  PaneLog& log = w.log;
  FlushPaneLog(w);
  HWND pane = Pane(w);
  if (!pane || log.firstErrorLine < 0) return;
  LONG line = log.firstErrorLine;
  LRESULT at = SendMessageA(pane, EM_LINEINDEX, WPARAM(line > 0 ? line - 1 : 0), 0);
  if (at < 0) return;
  // From the end of the log, moving the caret up to the line before the first error line
  // brings that line to the top of the pane: the error and what led to it are in view.
  const WPARAM end = 100000000;
  SendMessageA(pane, EM_SETSEL, end, end);
  SendMessageA(pane, EM_SCROLLCARET, 0, 0);
  SendMessageA(pane, EM_SETSEL, WPARAM(at), LPARAM(at));
  SendMessageA(pane, EM_SCROLLCARET, 0, 0);
  SendMessageA(pane, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);  // (SB_LEFT may also go to the top)
}

void ReleasePaneLog(WinRun& w) {
  StopTimer(w);
  free(w.log.text);
  w.log = PaneLog();
}

// Between files: the window's messages at most every 40 ms (the engine's poll does the same
// between reads and writes), not a queue look-up per file.
void PumpBetweenFiles(WinRun& w) {
  PaneLog& log = w.log;
  if (!w.mainDialog) return;
  DWORD now = GetTickCount();
  if (now - log.lastPump < 40) return;
  log.lastPump = now;
  PumpOneMessage(w);
}

void PumpOneMessage(const WinRun& w) {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Esc in the start dialog acts as its Cancel button, also while the extraction runs inside
    // the Install button (no other dialog keys apply here).
    HWND dialog = w.mainDialog;
    if (dialog && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
        (msg.hwnd == dialog || IsChild(dialog, msg.hwnd))) {
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void FormatNumber(int32_t number, char out[20]) {
  // Only the replace prompt shows numbers: the user's separator is looked up each time.
  char thousands[8] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, sizeof(thousands));
  thousands[1] = 0;
  char digits[16];
  snprintf(digits, sizeof(digits), "%d", int(number));
  char decimal[2] = ".";
  NUMBERFMTA format = {0, 0, 3, decimal, thousands, 0};
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20)) snprintf(out, 20, "%s", digits);
}

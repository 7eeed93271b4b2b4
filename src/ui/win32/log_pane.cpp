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

// Waiting text: each line is kept as a kind byte (plain or error), its text and CR LF. While the
// start dialog exists the lines go out in batches (an error line at once); a silent run without a
// window keeps them all (up to the pane's own text limit), for the dialog that shows them if the
// run ends with errors.
constexpr char kPlain = 'P';
constexpr char kError = 'E';
constexpr size_t kKeptLimit = 4194304;  // the pane's text limit: more would not be shown anyway

struct PendingLog {
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  bool hasError = false;
  DWORD lastFlush = 0;
  bool timerSet = false;
  LONG firstErrorLine = -1;  // line index of the run's first error line in the pane
  HWND paneFor = nullptr;    // the dialog whose pane (and its kind) is remembered below
  HWND pane = nullptr;
  bool rich = false;
  bool paneInLogMode = false;  // the pane shows the log (its introduction is gone)
  DWORD lastPump = 0;

  bool Append(char kind, const char* line) {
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
};

PendingLog gLog;
char gThousands = 0;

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

void CALLBACK LogTimerProc(HWND, UINT, UINT_PTR, DWORD) { FlushPaneLog(); }

void ArmTimer() {
  if (gLog.timerSet || !Win().mainDialog) return;
  gLog.timerSet = SetTimer(Win().mainDialog, kLogTimer, kRefreshMs, LogTimerProc) != 0;
}

void StopTimer() {
  if (!gLog.timerSet) return;
  if (Win().mainDialog) KillTimer(Win().mainDialog, kLogTimer);
  gLog.timerSet = false;
}

// Switches the pane from the introduction to the log: empty, no word wrap (a path is never
// broken across lines; long lines scroll sideways).
void EnterLogMode(HWND pane, bool rich) {
  WinRun& w = Win();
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
  gLog.paneInLogMode = true;
  gLog.firstErrorLine = -1;
}

void WriteBatch(HWND pane, bool error, const char* text) {
  // The text ends with a line end, so the last (empty) line is where this batch begins.
  if (error && gLog.firstErrorLine < 0) gLog.firstErrorLine = LONG(SendMessageA(pane, EM_GETLINECOUNT, 0, 0)) - 1;
  InsertAtEnd(pane, gLog.rich, error, text);
  // The newest line in view, from its start: the caret at the end of the text.
  const WPARAM end = 100000000;
  SendMessageA(pane, EM_SETSEL, end, end);
  SendMessageA(pane, EM_SCROLLCARET, 0, 0);
  SendMessageA(pane, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);  // (SB_LEFT may also go to the top)
}

// The start dialog's pane, looked up once per dialog (not once per line); null without a dialog.
HWND Pane() {
  HWND dialog = Win().mainDialog;
  if (!dialog) return nullptr;
  if (gLog.paneFor != dialog || !IsWindow(gLog.pane)) {
    gLog.paneFor = dialog;
    gLog.pane = GetDlgItem(dialog, kPane);
    gLog.rich = gLog.pane && IsRichEdit(gLog.pane);
    gLog.paneInLogMode = false;
  }
  return gLog.pane;
}

// Writes the waiting lines into the pane: each run of plain lines in one insertion, each error
// line in its own format. The kind bytes are squeezed out in place.
void WriteWaiting(HWND pane) {
  // Drawing is off while the batch goes in and the view moves to its end; the pane is then
  // painted once, with the next messages handled.
  bool visible = IsWindowVisible(pane) != 0;
  if (visible) SendMessageA(pane, WM_SETREDRAW, FALSE, 0);
  char* text = gLog.text;
  size_t at = 0;
  while (at < gLog.length) {
    char kind = text[at];
    size_t runStart = at, out = at;
    while (at < gLog.length && text[at] == kind) {
      at++;  // the kind byte
      char* lineEnd = static_cast<char*>(memchr(text + at, '\n', gLog.length - at));
      size_t n = lineEnd ? size_t(lineEnd - (text + at)) + 1 : gLog.length - at;
      memmove(text + out, text + at, n);
      out += n;
      at += n;
      if (kind == kError) break;  // one error line at a time: each gets its own format
    }
    char saved = text[out];
    text[out] = 0;
    WriteBatch(pane, kind == kError, text + runStart);
    text[out] = saved;
  }
  gLog.length = 0;
  gLog.hasError = false;
  if (gLog.text) gLog.text[0] = 0;
  if (visible) {
    SendMessageA(pane, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(pane, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);  // with the scroll bars
  }
}

}  // namespace

void AppendPaneLine(bool error, const char* text) {
  Win().logMode = 1;
  HWND pane = Pane();
  if (!pane && gLog.length + strlen(text) > (error ? kKeptLimit + 65536 : kKeptLimit)) return;
  char line[1100];
  if (!gLog.Append(error ? kError : kPlain, text)) {  // no memory to keep it: straight to the pane
    if (!pane) return;
    FlushPaneLog();
    if (!gLog.paneInLogMode) EnterLogMode(pane, gLog.rich);
    snprintf(line, sizeof(line), "%s\r\n", text);
    WriteBatch(pane, error, line);
    return;
  }
  if (!pane) return;  // kept for the dialog that may show it
  if (error || gLog.length >= kBatchLimit || GetTickCount() - gLog.lastFlush >= kRefreshMs)
    FlushPaneLog();
  else
    ArmTimer();
}

void FlushPaneLog() {
  StopTimer();
  HWND pane = Pane();
  if (!pane) return;  // no dialog: the lines wait
  gLog.lastFlush = GetTickCount();
  if (gLog.length == 0) return;
  if (!gLog.paneInLogMode) EnterLogMode(pane, gLog.rich);
  WriteWaiting(pane);
}

void ShowFirstErrorLine() {
  FlushPaneLog();
  HWND pane = Pane();
  if (!pane || gLog.firstErrorLine < 0) return;
  LONG line = gLog.firstErrorLine;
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

void ReleasePaneLog() {
  StopTimer();
  free(gLog.text);
  gLog = PendingLog();
}

// Between files: the window's messages at most every 40 ms (the engine's poll does the same
// between reads and writes), not a queue look-up per file.
void PumpBetweenFiles() {
  if (!Win().mainDialog) return;
  DWORD now = GetTickCount();
  if (now - gLog.lastPump < 40) return;
  gLog.lastPump = now;
  PumpOneMessage();
}

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Esc in the start dialog acts as its Cancel button, also while the extraction runs inside
    // the Install button (no other dialog keys apply here).
    HWND dialog = Win().mainDialog;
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
  if (gThousands == 0) {
    char sep[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof(sep));
    gThousands = sep[0];
  }
  char digits[16];
  snprintf(digits, sizeof(digits), "%d", int(number));
  char thousands[2] = {gThousands, 0};
  char decimal[2] = ".";
  NUMBERFMTA format = {0, 0, 3, decimal, thousands, 0};
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20)) snprintf(out, 20, "%s", digits);
}

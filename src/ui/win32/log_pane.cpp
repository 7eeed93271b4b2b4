#include <windows.h>
// (the system headers below need windows.h first)
#include <richedit.h>

#include <cstdio>
#include <cstring>

#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

bool IsRichEdit(HWND pane) {
  char cls[32];
  if (!GetClassNameA(pane, cls, sizeof(cls))) return false;
  return _strnicmp(cls, "RichEdit", 8) == 0;
}

char gThousands = 0;

}  // namespace

void AppendPaneLine(bool error, const char* text) {
  WinRun& w = Win();
  if (!w.mainDialog) return;
  HWND pane = GetDlgItem(w.mainDialog, IDC_START_LOG);
  if (!pane) return;
  if (w.logMode == 0) {
    if (w.startView) w.startView->DestroyHostWindow();  // the log takes the introduction's place
    ShowWindow(pane, SW_SHOW);
    SendMessageA(pane, EM_SETSEL, 0, -1);
    SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(""));
    w.logMode = 1;
  }
  const WPARAM end = 100000000;
  SendMessageA(pane, EM_SETSEL, end, end);
  bool rich = IsRichEdit(pane);
  CHARFORMATA format;
  memset(&format, 0, sizeof(format));
  if (rich) {
    format.cbSize = sizeof(format);  // 60 bytes
    SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&format));
    format.bPitchAndFamily = 0;
    format.dwMask = CFM_BOLD;
    if (error) {
      format.dwEffects &= ~CFE_AUTOCOLOR;
      format.dwEffects |= CFE_BOLD;
      format.crTextColor = 0xA0;
      format.dwMask |= CFM_COLOR;
    }
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM(text));
  SendMessageA(pane, EM_SETSEL, end, end);
  if (rich && error) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, LPARAM("\r\n"));
}

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

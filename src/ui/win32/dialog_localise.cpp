#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/message_table.h"
#include "ui/win32/win_ui.h"

namespace {

void StringTableSource(int id, char* out, size_t outSize) {
  if (LoadStringA(Win().instance, UINT(id), out, int(outSize)) <= 0) out[0] = 0;
}

int ReadPercent(const char* p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return value;
}

}  // namespace

void UseStringTable() { SetStringSource(StringTableSource); }

void DialogHook(HWND dialog, UINT message, const char* name) {
  if (message == WM_SETFONT && MessageTable::Instance().rightToLeft) {
    LONG style = GetWindowLongA(dialog, GWL_EXSTYLE);
    SetWindowLongA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    LocaliseDialog(dialog, name);
  }
}

void LocaliseDialog(HWND dialog, const char* name) {
  const MessageTable& table = MessageTable::Instance();
  char text[1024];
  table.Localise("", text, sizeof(text), name, KindDialog);
  int scaleX = 100, scaleY = 100;
  if (const char* star = strchr(text, '*')) {
    scaleX = ReadPercent(text);
    scaleY = ReadPercent(star + 1);
  }
  bool scale = scaleX != 100 || scaleY != 100;
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int frameWidth = (window.right - window.left) + 1 - (client.right - client.left);
  int frameHeight = (window.bottom - window.top) + 1 - (client.bottom - client.top);
  if (scale) {
    SetWindowPos(dialog, nullptr, 0, 0, (client.right - client.left) * scaleX / 100 + frameWidth,
                 (client.bottom - client.top) * scaleY / 100 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  GetWindowTextA(dialog, text, sizeof(text));
  table.Localise(text, text, sizeof(text), name, KindDialog);
  SetWindowTextA(dialog, text);
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child && i < 512; i++) {
    if (GetWindowTextA(child, text, sizeof(text)) > 0) {
      table.Localise(text, text, sizeof(text), name, KindDialog);
      SetWindowTextA(child, text);
    }
    if (scale) {
      RECT r;
      GetWindowRect(child, &r);
      int left = (r.left - window.left - frameWidth / 2) * scaleX / 100;
      int top = (r.top - window.top - frameHeight) * scaleY / 100;
      int width = (r.right - r.left + 1) * scaleX / 100;
      int height = (r.bottom - r.top + 1) * scaleY / 100;
      SetWindowPos(child, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

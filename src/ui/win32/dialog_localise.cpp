#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "ui/message_table.h"
#include "ui/win32/win_ui.h"

namespace {

// The module's string table is in the process's own file.
void StringTableSource(int id, char* out, size_t outSize) {
  if (LoadStringA(GetModuleHandleA(nullptr), UINT(id), out, int(outSize)) <= 0) out[0] = 0;
}

int ReadPercent(const char* p) {
  int value = 0;
  while (*p >= '0' && *p <= '9' && value < 100000) value = value * 10 + (*p++ - '0');
  return value;
}

RECT WorkAreaOf(HWND window) {
  RECT work;
  MONITORINFO info;
  info.cbSize = sizeof(info);
  if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
    work = info.rcWork;
  else if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    SetRect(&work, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return work;
}

// Centres the dialog over its owner (or the work area) and keeps all of it inside the work area.
void KeepInWorkArea(HWND dialog) {
  RECT r, work = WorkAreaOf(dialog), around = work;
  GetWindowRect(dialog, &r);
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = around.left + ((around.right - around.left) - width) / 2;
  int y = around.top + ((around.bottom - around.top) - height) / 2;
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  if (x != r.left || y != r.top) SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsPushButton(HWND child) {
  char cls[16];
  if (!GetClassNameA(child, cls, sizeof(cls)) || lstrcmpiA(cls, "Button") != 0) return false;
  LONG type = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The width a button needs for its text in its font, with the usual margins.
int NeededButtonWidth(HWND button) {
  char text[256], shown[256];
  int n = GetWindowTextA(button, text, sizeof(text));
  if (n <= 0) return 0;
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (text[i] == '&' && text[i + 1] != '&') continue;  // the shortcut mark takes no room
    if (text[i] == '&') i++;
    shown[k++] = text[i];
  }
  HDC dc = GetDC(button);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)));
  SIZE size = {0, 0};
  TEXTMETRICA metrics;
  GetTextExtentPoint32A(dc, shown, k, &size);
  int padding = GetTextMetricsA(dc, &metrics) && metrics.tmAveCharWidth > 6 ? metrics.tmAveCharWidth * 2 : 12;
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  return size.cx + padding + 2 * GetSystemMetrics(SM_CXEDGE) + 4;  // frame, focus rectangle and a margin
}

// A control beside a button that grew to the left (the destination box beside Browse) gives up
// the width the button now takes.
void MakeRoomLeftOf(HWND dialog, HWND button, int newLeft, const RECT& band) {
  const int gap = 4;
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child && i < 512; i++) {
    if (child != button && !IsPushButton(child)) {
      RECT r;
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      bool sameBand = r.top < band.bottom && r.bottom > band.top;
      if (sameBand && r.left < newLeft && r.right > newLeft - gap && newLeft - gap - r.left > 8) {
        // A combo box's height includes its drop-down list; keep it.
        RECT window;
        GetWindowRect(child, &window);
        SetWindowPos(child, nullptr, 0, 0, newLeft - gap - r.left, window.bottom - window.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

struct Slot {
  HWND window;
  RECT rect;  // in the dialog's client coordinates
  int width;  // the width it gets
};

// Buttons whose (translated) text does not fit grow. A row of buttons keeps its right end and
// order; its gaps shrink when needed, and when even that is not enough the dialog grows.
void FitButtonTexts(HWND dialog) {
  Slot slots[32];
  int count = 0;
  int margin = 1 << 30;
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child && i < 512; i++) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    if (r.left > 0 && r.left < margin) margin = r.left;
    if (count < 32 && IsPushButton(child) && (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) {  // (the dialog is not shown yet)
      int need = NeededButtonWidth(child);
      slots[count++] = {child, r, need > r.right - r.left ? need : int(r.right - r.left)};
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
  if (margin == (1 << 30)) margin = 0;
  bool rowDone[32] = {};
  for (int a = 0; a < count; a++) {
    if (rowDone[a]) continue;
    // The row: the buttons at the same height, left to right.
    int row[32], n = 0;
    for (int b = a; b < count; b++) {
      if (rowDone[b] || abs(slots[b].rect.top - slots[a].rect.top) > 2) continue;
      rowDone[b] = true;
      int at = n++;
      while (at > 0 && slots[row[at - 1]].rect.left > slots[b].rect.left) {
        row[at] = row[at - 1];
        at--;
      }
      row[at] = b;
    }
    bool grows = false;
    for (int i = 0; i < n; i++) grows |= slots[row[i]].width > slots[row[i]].rect.right - slots[row[i]].rect.left;
    if (!grows) continue;
    int gaps[32] = {}, total = 0, gapTotal = 0;
    for (int i = 0; i < n; i++) {
      total += slots[row[i]].width;
      if (i > 0) {
        int gap = slots[row[i]].rect.left - slots[row[i - 1]].rect.right;
        gaps[i] = gap < 2 ? 2 : gap;
        gapTotal += gaps[i];
      }
    }
    int right = slots[row[n - 1]].rect.right;
    int space = right - margin;
    if (total + gapTotal > space) {  // closer together first
      gapTotal = 0;
      for (int i = 1; i < n; i++) {
        if (gaps[i] > 4) gaps[i] = 4;
        gapTotal += gaps[i];
      }
    }
    if (total + gapTotal > space) {  // then a wider dialog
      int grow = total + gapTotal - space;
      RECT d;
      GetWindowRect(dialog, &d);
      SetWindowPos(dialog, nullptr, 0, 0, d.right - d.left + grow, d.bottom - d.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      right += grow;
    }
    int x = right;
    for (int i = n - 1; i >= 0; i--) {
      Slot& slot = slots[row[i]];
      x -= slot.width;
      SetWindowPos(slot.window, nullptr, x, slot.rect.top, slot.width, slot.rect.bottom - slot.rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      x -= gaps[i];
    }
    MakeRoomLeftOf(dialog, slots[row[0]].window, x + gaps[0], slots[row[0]].rect);
  }
}

}  // namespace

void UseStringTable(MessageSource& source) { source.SetStringSource(StringTableSource); }

void KeepLeftToRight(HWND control) {
  if (!control) return;
  LONG ex = GetWindowLongA(control, GWL_EXSTYLE);
  LONG ltr = ex & ~(WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LEFTSCROLLBAR);
  if (ltr != ex) {
    SetWindowLongA(control, GWL_EXSTYLE, ltr);
    SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  // A combo box's edit field and list are its children.
  for (HWND child = GetWindow(control, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) KeepLeftToRight(child);
  InvalidateRect(control, nullptr, TRUE);
}

namespace {

// The controls that show paths: in a right-to-left dialog they stay left to right, or a path
// reads backwards ("png.symbolic...\icons\App").
struct PathControl {
  const char* dialog;
  int id;
};
const PathControl kPathControls[] = {{"STARTDLG", 101},   {"GETPASSWORD1", 102},   {"ASKNEXTVOL", 101},
                                     {"REPLACEFILEDLG", 101}, {"RENAMEDLG", 101}, {"RENAMEDLG", 102}};

void KeepPathsLeftToRight(HWND dialog, const char* name) {
  for (const PathControl& p : kPathControls)
    if (strcmp(p.dialog, name) == 0) KeepLeftToRight(GetDlgItem(dialog, p.id));
}

}  // namespace

namespace {

void LocaliseDialog(const MessageTable& table, HWND dialog, const char* name);

// What RunDialog hands its dialog: the run, the resource name and the procedure with its
// parameter. The dialog keeps it in its user data.
struct DialogStart {
  WinRun* win;
  const char* name;
  DLGPROC proc;
  LPARAM parameter;
};

// Every dialog's procedure: localises the dialog before its own procedure sees WM_INITDIALOG.
INT_PTR CALLBACK StartedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const DialogStart* start = reinterpret_cast<const DialogStart*>(lParam);
    SetWindowLongPtrA(dialog, GWLP_USERDATA, LONG_PTR(start));
    if (const MessageTable* table = start->win->messages) {
      LocaliseDialog(*table, dialog, start->name);
      if (table->rightToLeft) KeepPathsLeftToRight(dialog, start->name);
    }
    return start->proc(dialog, message, wParam, start->parameter);
  }
  const DialogStart* start = reinterpret_cast<const DialogStart*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  return start ? start->proc(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace

WinRun& DialogRun(HWND dialog) {
  return *reinterpret_cast<const DialogStart*>(GetWindowLongPtrA(dialog, GWLP_USERDATA))->win;
}

int RunDialog(WinRun& win, const char* name, HWND owner, DLGPROC proc, LPARAM parameter) {
  DialogStart start{&win, name, proc, parameter};
  if (!win.messages || !win.messages->rightToLeft)
    return int(DialogBoxParamA(win.instance, name, owner, StartedDialogProc, LPARAM(&start)));
  // Right to left: the dialog is made mirrored, from a copy of its template.
  HRSRC found = FindResourceA(win.instance, name, MAKEINTRESOURCEA(5));
  HGLOBAL loaded = found ? LoadResource(win.instance, found) : nullptr;
  const void* resource = loaded ? LockResource(loaded) : nullptr;
  DWORD size = found ? SizeofResource(win.instance, found) : 0;
  if (!resource || size < 12) return -1;
  void* copy = malloc(size);
  if (!copy) return -1;
  memcpy(copy, resource, size);
  // The extended style: after the version, signature and help id in an extended template, after
  // the style in a plain one.
  bool extended = reinterpret_cast<const WORD*>(copy)[1] == 0xFFFF;
  DWORD* exStyle = reinterpret_cast<DWORD*>(static_cast<char*>(copy) + (extended ? 8 : 4));
  *exStyle |= WS_EX_LAYOUTRTL;
  int result = int(DialogBoxIndirectParamA(win.instance, static_cast<const DLGTEMPLATE*>(copy), owner,
                                           StartedDialogProc, LPARAM(&start)));
  free(copy);
  return result;
}

namespace {

void LocaliseDialog(const MessageTable& table, HWND dialog, const char* name) {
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
    // A scale that would make the dialog larger than the work area is reduced until it fits.
    RECT work = WorkAreaOf(dialog);
    int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    int roomX = (work.right - work.left) - frameWidth, roomY = (work.bottom - work.top) - frameHeight;
    if (clientWidth > 0 && clientWidth * scaleX / 100 > roomX && roomX > 0) scaleX = roomX * 100 / clientWidth;
    if (clientHeight > 0 && clientHeight * scaleY / 100 > roomY && roomY > 0) scaleY = roomY * 100 / clientHeight;
  }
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
  FitButtonTexts(dialog);
  KeepInWorkArea(dialog);
}

}  // namespace

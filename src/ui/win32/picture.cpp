// The side picture of the start and license dialogs, drawn to the size its control has after the
// dialog was laid out: dialog units grow with the system's text size and with a translation's
// scale entry, while the bitmap resource has a fixed size in pixels.
#include <windows.h>

#include "ui/win32/win_ui.h"

void ShowPicture(HWND control, HBITMAP bitmap) {
  if (!control || !bitmap) return;
  RECT r;
  GetClientRect(control, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  BITMAP info;
  if (width <= 0 || height <= 0 || !GetObjectA(bitmap, sizeof(info), &info) || info.bmWidth <= 0 ||
      info.bmHeight <= 0) {
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
    return;
  }
  if (width == info.bmWidth && height == info.bmHeight) {
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
    return;
  }
  // Keep the picture's proportions: as high as the control, narrower or cut at the sides when
  // the control's proportions differ; the rest is filled with the picture's corner colour.
  int drawWidth = MulDiv(info.bmWidth, height, info.bmHeight);
  int drawHeight = height;
  if (drawWidth > width) {
    drawWidth = width;
    drawHeight = MulDiv(info.bmHeight, width, info.bmWidth);
  }
  HDC screen = GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
  if (source && target && scaled) {
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, scaled);
    HBRUSH fill = CreateSolidBrush(GetPixel(source, 0, 0));
    FillRect(target, &r, fill);
    DeleteObject(fill);
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, (width - drawWidth) / 2, (height - drawHeight) / 2, drawWidth, drawHeight, source, 0, 0,
               info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(scaled));
    scaled = nullptr;
  } else {
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
  }
  if (scaled) DeleteObject(scaled);
  if (source) DeleteDC(source);
  if (target) DeleteDC(target);
  ReleaseDC(nullptr, screen);
}

void ReleasePicture(HWND control, HBITMAP bitmap) {
  if (!control) return;
  HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (shown && shown != bitmap) DeleteObject(shown);
}

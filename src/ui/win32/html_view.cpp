#include <cstdlib>
#include <cstring>

#include "ui/html_text.h"
#include "ui/win32/win_ui.h"

// The text is shown in the control itself, converted to plain text. (An embedded browser that
// renders the markup is not part of this module yet.)
void ShowHtmlText(HWND control, const char* text) {
  if (!control || !text) return;
  size_t length = strlen(text);
  char* buffer = static_cast<char*>(malloc(PlainToHtmlSize(length)));
  if (!buffer) return;
  memcpy(buffer, text, length + 1);
  if (!LooksLikeHtml(buffer)) PlainToHtml(buffer);
  if (char* plain = HtmlToPlain(buffer)) {
    SetWindowTextA(control, plain);
    free(plain);
  }
  free(buffer);
  ShowWindow(control, SW_SHOW);
}

/*
 * Turns a system error number into readable text in the caller's buffer, and falls back to "system
 * error N" when the system has no text for it.
 */
#include "sys/error_text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

int SysLastError() { return int(GetLastError()); }

void SysErrorText(int error, char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  // Error 0 gives an empty string.
  if (error == 0) return;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(error), 0, out,
                           DWORD(outSize), nullptr);
  if (n == 0) {
    snprintf(out, outSize, "system error %d", error);
    return;
  }
  // The system's texts end in ".\r\n".
  size_t length = strlen(out);
  // Every trailing line break, dot or space is removed: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r' || out[length - 1] == '.' ||
                        out[length - 1] == ' '))
    out[--length] = 0;
}

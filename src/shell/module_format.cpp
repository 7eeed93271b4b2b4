// Formatting goes to the system C library (the module formats no floating point and no 64-bit
// sizes), which keeps the compiler runtime's own, much larger, formatter out of the module (the
// 32-bit one; see src/shell/CMakeLists.txt).
#include <stdarg.h>
#include <stdio.h>

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int written = size ? _vsnprintf(buffer, size, format, args) : -1;
  if (written < 0 || size_t(written) >= size) {
    if (size) buffer[size - 1] = 0;
    written = _vscprintf(format, again);  // the length the whole text needs
  }
  va_end(again);
  return written;
}

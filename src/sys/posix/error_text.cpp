/*
 * Reads errno and words it with strerror, cut to fit the buffer.
 */
#include "sys/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int SysLastError() { return errno; }

void SysErrorText(int error, char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  if (error == 0) return;
  snprintf(out, outSize, "%s", strerror(error));
}

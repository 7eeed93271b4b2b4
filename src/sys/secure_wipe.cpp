#include "sys/secure_wipe.h"

#include <cstring>

void SecureWipe(void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  memset(data, 0, length);
  // The empty statement claims to read the memory behind the pointer, so the stores above are
  // never treated as dead, whatever the optimiser sees of the buffer's later life.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

#include "sys/secure_wipe.h"

#include <cstring>

#include "sys/spin_lock.h"

namespace {

struct Secret {
  void* data;
  size_t length;
};
Secret secrets[32];
SpinLock secretsLock;  // runs on other threads register theirs

}  // namespace

bool RegisterSecret(void* data, size_t length) {
  SpinLocked locked(secretsLock);
  for (Secret& s : secrets) {
    if (s.data == nullptr) {
      s = Secret{data, length};
      return true;
    }
  }
  return false;
}

void UnregisterSecret(void* data) {
  SpinLocked locked(secretsLock);
  for (Secret& s : secrets) {
    if (s.data == data) s = Secret{nullptr, 0};
  }
}

void WipeRegisteredSecrets() {
  SpinLocked locked(secretsLock);
  for (Secret& s : secrets) SecureWipe(s.data, s.length);
}

void SecureWipe(void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  memset(data, 0, length);
  // The empty statement claims to read the memory behind the pointer, so the stores above are
  // never treated as dead, whatever the optimiser sees of the buffer's later life.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

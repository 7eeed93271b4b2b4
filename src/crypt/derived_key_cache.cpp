#include "crypt/derived_key_cache.h"

#include <cstring>

#include "sys/secure_wipe.h"

DerivedKeyCache::Entry DerivedKeyCache::entries[4];
int DerivedKeyCache::nextSlot = 0;

bool DerivedKeyCache::Matches(const Entry& e, const char* password, const uint8_t* salt, bool quirkFree) {
  // An empty slot holds an empty password, which never reaches the cache.
  if (e.password[0] == 0 || strncmp(e.password, password, 127) != 0) return false;
  if ((e.saltPresent != 0) != (salt != nullptr)) return false;
  if (salt != nullptr && memcmp(e.salt, salt, 8) != 0) return false;
  return (e.quirkFree != 0) == quirkFree;
}

bool DerivedKeyCache::Lookup(const char* password, const uint8_t* salt, bool quirkFree, uint8_t key[16],
                             uint8_t iv[16]) {
  for (const Entry& e : entries) {
    if (Matches(e, password, salt, quirkFree)) {
      memcpy(key, e.key, 16);
      memcpy(iv, e.iv, 16);
      return true;
    }
  }
  return false;
}

void DerivedKeyCache::Store(const char* password, const uint8_t* salt, bool quirkFree, const uint8_t key[16],
                            const uint8_t iv[16]) {
  Entry& e = entries[nextSlot];
  SecureWipe(&e, sizeof(e));
  size_t n = 0;
  while (n < 127 && password[n] != 0) n++;
  memcpy(e.password, password, n);
  e.saltPresent = salt != nullptr;
  if (salt != nullptr) memcpy(e.salt, salt, 8);
  e.quirkFree = quirkFree;
  memcpy(e.key, key, 16);
  memcpy(e.iv, iv, 16);
  nextSlot = (nextSlot + 1) % 4;
}

void DerivedKeyCache::WipeAll() {
  SecureWipe(entries, sizeof(entries));
  nextSlot = 0;
}

int DerivedKeyCache::NextSlot() { return nextSlot; }

/*
 * Keeps four derived key/IV pairs in a static ring, each tagged with a salted SHA-1 of the
 * password, its salt and the quirkFree flag. Lookup scans every slot for a full match, and Store
 * overwrites the slot at nextSlot. Lookup, Store and WipeAll all hold cacheLock, which also guards
 * the process salt that PasswordDigest chooses lazily. Store registers the whole array once so
 * that it can be wiped on any exit.
 */
#include "crypt/derived_key_cache.h"

#include <cstring>

#include "crypt/sha1.h"
#include "sys/random.h"
#include "sys/secure_wipe.h"
#include "sys/spin_lock.h"

DerivedKeyCache::Entry DerivedKeyCache::entries[4];
int DerivedKeyCache::nextSlot = 0;

namespace {

uint8_t processSalt[16];
bool haveProcessSalt = false;
SpinLock cacheLock;  // runs on several threads share the cache

// Hashes the process salt, then at most the first 127 password bytes, the same cut
// BuildDerivationInput makes, so passwords that agree in that prefix share an entry.
void PasswordDigest(const char* password, uint8_t out[20]) {
  if (!haveProcessSalt) {
    // Without the system's random source the digest is still one-way, only unsalted.
    if (!SystemRandom(processSalt, sizeof(processSalt))) memset(processSalt, 0, sizeof(processSalt));
    haveProcessSalt = true;
  }
  size_t n = 0;
  while (n < 127 && password[n] != 0) n++;
  Sha1 sha;
  sha.Init();
  sha.Update(processSalt, sizeof(processSalt));
  sha.Update(password, n);
  uint32_t words[5];
  sha.Final(words);
  Sha1::DigestBytes(words, out);
  SecureWipe(words, sizeof(words));
  SecureWipe(&sha, sizeof(sha));
}

}  // namespace

const void* DerivedKeyCache::Memory(size_t* size) {
  *size = sizeof(entries);
  return entries;
}

bool DerivedKeyCache::Matches(const Entry& e, const char* password, const uint8_t* salt, bool quirkFree) {
  // An empty password never reaches the cache.
  if (!e.used) return false;
  uint8_t digest[20];
  PasswordDigest(password, digest);
  bool same = memcmp(digest, e.passwordDigest, sizeof(digest)) == 0;
  SecureWipe(digest, sizeof(digest));
  if (!same) return false;
  // An entry from a salted derivation never matches an unsalted request, nor the reverse.
  if ((e.saltPresent != 0) != (salt != nullptr)) return false;
  if (salt != nullptr && memcmp(e.salt, salt, 8) != 0) return false;
  return (e.quirkFree != 0) == quirkFree;
}

bool DerivedKeyCache::Lookup(const char* password, const uint8_t* salt, bool quirkFree, uint8_t key[16],
                             uint8_t iv[16]) {
  SpinLocked locked(cacheLock);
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
  // Registered once, so that every way out of the run, the fatal one included, wipes the keys.
  static const bool registered = RegisterSecret(entries, sizeof(entries));
  (void)registered;
  SpinLocked locked(cacheLock);
  Entry& e = entries[nextSlot];
  SecureWipe(&e, sizeof(e));
  PasswordDigest(password, e.passwordDigest);
  e.used = 1;
  e.saltPresent = salt != nullptr;
  if (salt != nullptr) memcpy(e.salt, salt, 8);
  e.quirkFree = quirkFree;
  memcpy(e.key, key, 16);
  memcpy(e.iv, iv, 16);
  // Round robin: the fifth store overwrites slot 0, the sixth slot 1, and so on.
  nextSlot = (nextSlot + 1) % 4;
}

void DerivedKeyCache::WipeAll() {
  SpinLocked locked(cacheLock);
  SecureWipe(entries, sizeof(entries));
  nextSlot = 0;
}

int DerivedKeyCache::NextSlot() { return nextSlot; }

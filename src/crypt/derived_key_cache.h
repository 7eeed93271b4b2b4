// Process-wide cache of the last four key derivations, so that headers and files sharing a
// password and salt pay for the derivation once; the runs of a process share it under a lock.
// A new derivation overwrites the oldest-written slot; entries stay until WipeAll. Passwords
// themselves are never kept: an entry holds the derived key and a digest of the password salted
// with a random value of this process, enough to find the entry again and nothing to read the
// password from.
#pragma once
#include <cstddef>
#include <cstdint>

class DerivedKeyCache {
 public:
  // password: zero-terminated, at most 127 bytes count; salt: 8 bytes or null.
  static bool Lookup(const char* password, const uint8_t* salt, bool quirkFree, uint8_t key[16], uint8_t iv[16]);
  static void Store(const char* password, const uint8_t* salt, bool quirkFree, const uint8_t key[16],
                    const uint8_t iv[16]);
  // Overwrites every entry (digests and keys) with zeros; called at the end of a run, also a
  // fatal one.
  static void WipeAll();
  static int NextSlot();
  // The cache's memory, for tests that look for what it holds.
  static const void* Memory(size_t* size);

 private:
  struct Entry {
    uint8_t key[16];
    uint8_t iv[16];
    uint8_t passwordDigest[20];  // SHA-1 of the process salt and the password
    uint8_t used;
    uint8_t saltPresent;
    uint8_t salt[8];
    uint8_t quirkFree;
  };
  static bool Matches(const Entry& e, const char* password, const uint8_t* salt, bool quirkFree);

  static Entry entries[4];
  static int nextSlot;
};

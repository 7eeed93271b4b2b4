// AES-128 CBC encryption of archive headers and file data under a password-derived key.
//
// Usage, reading (archive reader, packed stream):
//   CipherContext cipher;
//   cipher.PrepareKey(password, salt /* 8 bytes or nullptr */, unpackVersion >= 36 /* quirkFree */,
//                     unpackVersion < 29 /* legacy */);
//   size_t done = cipher.DecryptInPlace(buffer, length);   // whole 16-byte blocks only
// Writing (archive writer): the same PrepareKey with a fresh salt from SystemRandom
// (sys/random.h), then EncryptInPlace over data padded to a multiple of 16 bytes.
// The CBC chain carries over from call to call, so one file's data is one stream however it is cut;
// a new PrepareKey (or SetKey) starts a new stream at the IV.
//
// Headers take quirkFree = the archive's encryption version >= 36 and legacy = false.
// An empty password or legacy = true leaves the context as it was (the version-below-29 scheme is
// not supported; such data comes out wrong and fails its CRC check).
// Derived keys are cached process-wide (DerivedKeyCache); the context and its local copies of the
// password are wiped when done. Call DerivedKeyCache::WipeAll at the end of a run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"

class CipherContext {
 public:
  CipherContext();
  ~CipherContext();
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;

  // password: zero-terminated text in the system code page (only the first 127 bytes count).
  // Sets key, IV, the round keys of both directions and the chain. Prepares both directions:
  // a context serves decryption and encryption alike.
  void PrepareKey(const char* password, const uint8_t* salt, bool quirkFree, bool legacy);
  // A raw key and IV, bypassing the derivation (known-answer checks).
  void SetKey(const uint8_t key[16], const uint8_t iv[16]);

  // Both return the number of bytes processed: length rounded down to 16; the rest is untouched.
  size_t DecryptInPlace(void* buffer, size_t length);
  size_t EncryptInPlace(void* buffer, size_t length);

  // Overwrites keys, schedules and chain with zeros.
  void Wipe();

  const uint8_t* DerivedKey() const { return derivedKey; }
  const uint8_t* DerivedIv() const { return derivedIv; }

 private:
  uint8_t chain[16];
  AesRoundKeys roundKeys;    // decryption schedule (equivalent inverse cipher)
  AesRoundKeys encryptKeys;  // encryption schedule
  uint8_t derivedKey[16];
  uint8_t derivedIv[16];
};

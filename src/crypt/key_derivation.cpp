#include "crypt/key_derivation.h"

#include <atomic>
#include <cstring>

#include "crypt/sha1.h"
#include "sys/codepage.h"
#include "sys/secure_wipe.h"

namespace {

constexpr uint32_t kRounds = 0x40000;
// Derivations made in the process, for the tests of the cache (runs on other threads count too).
std::atomic<uint32_t> derivationCount{0};

}  // namespace

size_t BuildDerivationInput(const char* password, const uint8_t* salt, uint8_t out[kMaxDerivationInput]) {
  char narrow[128];
  size_t n = 0;
  while (n < 127 && password[n] != 0) n++;
  memcpy(narrow, password, n);
  narrow[n] = 0;
  // Each narrow byte yields at most one wide unit, so the conversion always fits here; only the
  // first 127 units count, as if converted into a 127-character buffer.
  WChar wide[256] = {};
  SysWideFromNarrow(narrow, wide, 256);
  wide[127] = 0;
  size_t length = 0;
  for (size_t i = 0; wide[i] != 0; i++) {
    out[length++] = uint8_t(wide[i]);
    out[length++] = uint8_t(wide[i] >> 8);
  }
  if (salt != nullptr) {
    memcpy(out + length, salt, 8);
    length += 8;
  }
  SecureWipe(narrow, sizeof(narrow));
  SecureWipe(wide, sizeof(wide));
  return length;
}

void DeriveKeyAndIv(uint8_t* input, size_t length, bool quirkFree, uint8_t key[16], uint8_t iv[16]) {
  derivationCount++;
  Sha1 sha;
  sha.Init();
  uint32_t digest[5];
  for (uint32_t i = 0; i < kRounds; i++) {
    sha.Update(input, length, quirkFree);
    const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    sha.Update(counter, 3);
    if (i % (kRounds / 16) == 0) {
      Sha1 copy = sha;
      copy.Final(digest);
      iv[i / (kRounds / 16)] = uint8_t(digest[4]);
      SecureWipe(&copy, sizeof(copy));
    }
  }
  sha.Final(digest);
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  }
  SecureWipe(digest, sizeof(digest));
  SecureWipe(&sha, sizeof(sha));
}

uint32_t KeyDerivationCount() { return derivationCount.load(); }

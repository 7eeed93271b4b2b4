/*
 * Implements SHA-1 with a streaming Sha1 object that buffers partial 64-byte blocks and hands
 * whole blocks to a block function chosen on each call: the SHA-instruction one when CpuHasShaNi,
 * otherwise the unrolled portable one. One Absorb variant rewrites, in place, the caller's blocks
 * it hashed directly. Final pads, appends the bit length and copies out h; since this folds the
 * padding into h, a digest of a running hash needs a copy of the object.
 */
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "sys/secure_wipe.h"

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);

inline BlockFunction Blocks() {
#if defined(__i386__) || defined(__x86_64__)
  if (CpuHasShaNi()) return Sha1BlocksShaNi;
#endif
  return Sha1BlocksPortable;
}

}  // namespace

// The portable transform keeps the schedule in a 16-word ring, fully unrolled.
#define SHA1_W(t) (w[(t) & 15] = Rol(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15] ^ w[(t) & 15], 1))
// Rounds 0 to 15 use the loaded words; from 16 on, SHA1_W overwrites w[t & 15], which still holds
// W[t-16], with the next schedule word. SHA1_FIVE rotates the register names instead of moving
// values.
#define SHA1_R0(a, b, c, d, e, t) e += Rol(a, 5) + ((b & (c ^ d)) ^ d) + 0x5A827999u + w[t]; b = Rol(b, 30);
#define SHA1_R1(a, b, c, d, e, t) e += Rol(a, 5) + ((b & (c ^ d)) ^ d) + 0x5A827999u + SHA1_W(t); b = Rol(b, 30);
#define SHA1_R2(a, b, c, d, e, t) e += Rol(a, 5) + (b ^ c ^ d) + 0x6ED9EBA1u + SHA1_W(t); b = Rol(b, 30);
#define SHA1_R3(a, b, c, d, e, t) e += Rol(a, 5) + (((b | c) & d) | (b & c)) + 0x8F1BBCDCu + SHA1_W(t); b = Rol(b, 30);
#define SHA1_R4(a, b, c, d, e, t) e += Rol(a, 5) + (b ^ c ^ d) + 0xCA62C1D6u + SHA1_W(t); b = Rol(b, 30);
#define SHA1_FIVE(R, t) \
  R(a, b, c, d, e, (t) + 0) R(e, a, b, c, d, (t) + 1) R(d, e, a, b, c, (t) + 2) R(c, d, e, a, b, (t) + 3) R(b, c, d, e, a, (t) + 4)

void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
  uint32_t w[16];
  for (; blocks > 0; blocks--, data += 64) {
    for (int i = 0; i < 16; i++) w[i] = LoadBe32(data + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15)
    SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17) SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
  SecureWipe(w, sizeof(w));
}

// Expands the schedule to word 79, so the ring ends holding W[64] to W[79], and writes those words
// little-endian over the block.
void Sha1RewriteBlock(uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBe32(block + 4 * i);
  for (int t = 16; t < 80; t++) SHA1_W(t);
  for (int i = 0; i < 16; i++) {
    block[4 * i] = uint8_t(w[i]);
    block[4 * i + 1] = uint8_t(w[i] >> 8);
    block[4 * i + 2] = uint8_t(w[i] >> 16);
    block[4 * i + 3] = uint8_t(w[i] >> 24);
  }
  SecureWipe(w, sizeof(w));
}

void Sha1::Init() {
  h[0] = 0x67452301u;
  h[1] = 0xEFCDAB89u;
  h[2] = 0x98BADCFEu;
  h[3] = 0x10325476u;
  h[4] = 0xC3D2E1F0u;
  byteCount = 0;
}

void Sha1::Update(const void* data, size_t length) {
  Absorb(static_cast<uint8_t*>(const_cast<void*>(data)), length, true);
}

void Sha1::Update(void* data, size_t length, bool keepInput) {
  Absorb(static_cast<uint8_t*>(data), length, keepInput);
}

void Sha1::Absorb(uint8_t* data, size_t length, bool keepInput) {
  // Example: with 10 bytes buffered and 100 added, 54 complete the buffer, no whole block remains,
  // and 46 bytes stay buffered, matching 110 mod 64.
  size_t used = size_t(byteCount & 63);
  byteCount += length;
  if (used + length < 64) {
    memcpy(buffer + used, data, length);
    return;
  }
  const BlockFunction blocksOf = Blocks();
  // The buffer is always completed and transformed first, even when it was empty.
  size_t first = 64 - used;
  memcpy(buffer + used, data, first);
  blocksOf(h, buffer, 1);
  data += first;
  length -= first;
  size_t direct = length / 64;
  if (direct > 0) {
    blocksOf(h, data, direct);
    // Only blocks hashed straight from data are rewritten; bytes copied into the buffer leave the
    // caller's data unchanged.
    if (!keepInput) {
      for (size_t i = 0; i < direct; i++) Sha1RewriteBlock(data + 64 * i);
    }
    data += 64 * direct;
    length -= 64 * direct;
  }
  memcpy(buffer, data, length);
}

void Sha1::Final(uint32_t digest[5]) {
  const uint64_t bits = byteCount << 3;
  size_t used = size_t(byteCount & 63);
  const BlockFunction blocksOf = Blocks();
  buffer[used++] = 0x80;
  // With 55 bytes buffered, the marker ends at 56 and the length fits in the same block; with 56
  // or more, a further block is needed.
  if (used > 56) {
    memset(buffer + used, 0, 64 - used);
    blocksOf(h, buffer, 1);
    used = 0;
  }
  memset(buffer + used, 0, 56 - used);
  for (int i = 0; i < 8; i++) buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
  blocksOf(h, buffer, 1);
  for (int i = 0; i < 5; i++) digest[i] = h[i];
  SecureWipe(buffer, sizeof(buffer));
}

void Sha1::DigestBytes(const uint32_t digest[5], uint8_t out[20]) {
  for (int i = 0; i < 5; i++) {
    out[4 * i] = uint8_t(digest[i] >> 24);
    out[4 * i + 1] = uint8_t(digest[i] >> 16);
    out[4 * i + 2] = uint8_t(digest[i] >> 8);
    out[4 * i + 3] = uint8_t(digest[i]);
  }
}

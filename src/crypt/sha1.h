// SHA-1 as used by the key derivation. Two details differ from a textbook interface:
// - Final hands the digest out as the five state words h0..h4, not as bytes;
// - Update(data, length, keepInput = false) lets the block transform run on the caller's memory:
//   every full 64-byte block taken straight from the data (all blocks after the one that completes
//   the internal buffer) is left holding the message schedule words W[64]..W[79] as little-endian
//   32-bit values. The older key derivation depends on that rewrite.
#pragma once
#include <cstddef>
#include <cstdint>

class Sha1 {
 public:
  void Init();
  void Update(const void* data, size_t length);  // input is never changed
  void Update(void* data, size_t length, bool keepInput);
  void Final(uint32_t digest[5]);  // the state is used up; Init before reusing it

  // The 20 digest bytes in the usual big-endian order.
  static void DigestBytes(const uint32_t digest[5], uint8_t out[20]);

 private:
  void Absorb(uint8_t* data, size_t length, bool keepInput);

  uint32_t h[5];
  uint64_t byteCount;
  uint8_t buffer[64];
};

// Block transforms: add `blocks` 64-byte blocks at `data` to the state.
void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void Sha1BlocksShaNi(uint32_t state[5], const uint8_t* data, size_t blocks);  // x86 with SHA only
// Replaces a block by W[64]..W[79] of its message schedule, stored as little-endian words.
void Sha1RewriteBlock(uint8_t block[64]);

// Bit input of the compressed data: a byte buffer read most significant bit first, with the
// read position kept as a byte index plus the number of bits of that byte already consumed.
#pragma once
#include <cstdint>

class BitReader {
 public:
  static constexpr int32_t BufferSize = 0x8000;
  // Zero bytes past BufferSize. Peek16 loads four bytes from `position`, and the decoders stop
  // as soon as `position` has run a few bytes past the valid data, so reads stay inside them.
  static constexpr int32_t SpareBytes = 64;

  BitReader() = default;
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits without consuming them.
  uint32_t Peek16() const {
    const uint8_t* p = buffer + position;
    uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                    uint32_t(p[3]);
    return (word << bitOffset) >> 16;
  }
  // Consumes count (0..16) bits.
  void Skip(int count) {
    bitOffset += count;
    position += bitOffset >> 3;
    bitOffset &= 7;
  }
  // Reads an n-bit field (n = 0..16).
  uint32_t ReadBits(int n) {
    uint32_t value = Peek16() >> (16 - n);
    Skip(n);
    return value;
  }
  void AlignToByte() { Skip((8 - bitOffset) & 7); }
  void Rewind() { position = 0; bitOffset = 0; }

  // The variable-length number of filter records and filter programs (up to 34 bits).
  uint32_t ReadFilterNumber();

  uint8_t buffer[BufferSize + SpareBytes] = {};  // zero-filled; held inline, nothing to allocate
  int32_t position = 0;
  int32_t bitOffset = 0;
};

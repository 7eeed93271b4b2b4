// The carry-less range decoder of PPM blocks. Bytes come from a plain function so that the LZ
// decoder's input buffer (or a test's memory) can feed it without a virtual call per symbol.
#pragma once
#include <cstdint>

struct PpmRangeDecoder {
  static constexpr bool kDecoding = true;
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  using ReadByteFn = uint8_t (*)(void* source);
  ReadByteFn readByte = nullptr;
  void* source = nullptr;

  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;

  void Start() {
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code = (code << 8) | readByte(source);
  }
  // A total above the range (never produced by an encoder) answers a count past any total.
  uint32_t Divide(uint32_t total) {
    range /= total;
    if (range == 0) return 0xFFFFFFFFu;
    return (code - low) / range;
  }
  uint32_t DivideShift14() {
    range >>= 14;
    return (code - low) / range;
  }
  void Consume(uint32_t intervalLow, uint32_t intervalHigh) {
    low += range * intervalLow;
    range *= intervalHigh - intervalLow;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) < kTop) {
      } else if (range < kBottom) {
        range = (0u - low) & (kBottom - 1);
      } else {
        break;
      }
      code = (code << 8) | readByte(source);
      range <<= 8;
      low <<= 8;
    }
  }
};

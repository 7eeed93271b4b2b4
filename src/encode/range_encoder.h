// The carry-less range encoder of PPM blocks, the mirror of PpmRangeDecoder: the same interval
// arithmetic and normalisation, writing the bytes the decoder reads.
#pragma once
#include <cstdint>
#include <vector>

struct RangeEncoder {
  static constexpr bool kDecoding = false;
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  std::vector<uint8_t>* out = nullptr;
  uint32_t low = 0;
  uint32_t range = 0;
  // A total larger than the range cannot be coded; the decoder would refuse it as damage.
  bool failed = false;

  void Start() {
    low = 0;
    range = 0xFFFFFFFFu;
  }
  uint32_t Divide(uint32_t total) {
    range /= total;
    if (range == 0) failed = true;
    return 0;
  }
  uint32_t DivideShift14() {
    range >>= 14;
    return 0;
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
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // Writes the four bytes that let the decoder finish the last symbol.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
    }
  }
};

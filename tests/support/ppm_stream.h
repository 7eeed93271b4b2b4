// Test helpers for PPM blocks without the LZ decoder: a memory byte source and a driver that
// plays the LZ decoder's PPM mode over an output vector.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/ppm_decoder.h"

struct PpmMemorySource {
  const std::vector<uint8_t>* data = nullptr;
  size_t pos = 0;
  static uint8_t Read(void* self) {
    auto* s = static_cast<PpmMemorySource*>(self);
    return s->pos < s->data->size() ? (*s->data)[s->pos++] : 0;
  }
};

// Decodes one file's PPM data: a block header, then bytes and commands up to escape + 2.
// Escape + 0 reads another PPM block header. False on damage or a failed header.
// copies, when given, counts the copy commands (escape 4 and 5).
inline bool DecodePpmFile(PpmDecoder& decoder, int32_t& commandByte, std::vector<uint8_t>& out,
                          size_t limit = 1u << 26, int* copies = nullptr) {
  if (!decoder.BeginBlock(&commandByte)) return false;
  while (out.size() < limit) {
    int c = decoder.DecodeByte();
    if (c < 0) return false;
    if (c != commandByte) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int n = decoder.DecodeByte();
    if (n < 0) return false;
    if (n == 2) return true;
    if (n == 0) {
      if (!decoder.BeginBlock(&commandByte)) return false;
    } else if (n == 4) {
      if (copies) ++*copies;
      int b[4];
      for (int& v : b) {
        v = decoder.DecodeByte();
        if (v < 0) return false;
      }
      uint32_t distance = (uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2])) + 2;
      uint32_t length = uint32_t(b[3]) + 32;
      if (distance > out.size()) return false;
      for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    } else if (n == 5) {
      if (copies) ++*copies;
      int b = decoder.DecodeByte();
      if (b < 0 || out.empty()) return false;
      for (int i = 0; i < b + 4; ++i) out.push_back(out.back());
    } else {
      out.push_back(static_cast<uint8_t>(commandByte));
    }
  }
  return false;
}

// Seeded text-like data: words from a small vocabulary with punctuation and line breaks.
inline std::vector<uint8_t> PpmSampleText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the", "model", "context", "of", "and", "a", "symbol",
                                       "escape", "order", "memory", "to", "in", "block", "is",
                                       "with", "frequency", "range", "coder", "text", "unit"};
  std::vector<uint8_t> out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % 20];
    while (*w && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
    uint32_t r = (x >> 8) & 31;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> PpmRandomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
  return out;
}

// Test helpers for the LZ encoder: an UnpackIo over memory, a decoder session that decodes
// packed files one after the other (solid or not) with one LzDecoder, and seeded data.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/lz_decoder_internal.h"
#include "decode/unpack_io.h"

namespace lzenc_test {

class MemoryIo : public UnpackIo {
 public:
  int ReadPacked(uint8_t* buffer, int count) override {
    readCalls++;
    size_t n = std::min(packed.size() - readPos, static_cast<size_t>(count));
    memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  bool WriteUnpacked(const uint8_t* data, size_t size) override {
    unpacked.insert(unpacked.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> packed;
  size_t readPos = 0;
  int readCalls = 0;
  std::vector<uint8_t> unpacked;
};

// One decoder for a run of files, as the extraction engine keeps it.
class DecodeSession {
 public:
  DecodeSession() : decoder_(io_) { decoder_.Allocate(); }
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, size_t size, bool solid) {
    io_.packed = packed;
    io_.readPos = 0;
    io_.readCalls = 0;
    io_.unpacked.clear();
    decoder_.Decode(29, solid, static_cast<int64_t>(size));
    return io_.unpacked;
  }
  LzDecoderInternals& decoder() { return decoder_; }
  int ReadCalls() const { return io_.readCalls; }  // of the last Decode

 private:
  MemoryIo io_;
  LzDecoderInternals decoder_;
};

enum class DataKind { Random, Repetitive, Text, Binary };

inline std::vector<uint8_t> MakeData(DataKind kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  switch (kind) {
    case DataKind::Random:
      while (out.size() < size) out.push_back(static_cast<uint8_t>(rng()));
      break;
    case DataKind::Repetitive: {
      // Runs, short periods and copies of earlier stretches with a few changed bytes.
      while (out.size() < size) {
        uint32_t r = rng() % 4;
        size_t n = 1 + rng() % 300;
        if (r == 0) {
          out.insert(out.end(), n, static_cast<uint8_t>(rng()));
        } else if (r == 1 || out.size() < 16) {
          for (size_t i = 0; i < n; i++) out.push_back(static_cast<uint8_t>("abcab"[i % 5] + r));
        } else {
          size_t from = rng() % out.size();
          for (size_t i = 0; i < n; i++) {
            uint8_t b = out[from + i % (out.size() - from)];
            out.push_back(rng() % 64 == 0 ? static_cast<uint8_t>(rng()) : b);
          }
        }
      }
      break;
    }
    case DataKind::Text: {
      std::vector<std::string> words;
      for (int i = 0; i < 2000; i++) {
        std::string w;
        int len = 2 + rng() % 9;
        for (int k = 0; k < len; k++) w.push_back(static_cast<char>('a' + rng() % 26));
        words.push_back(w);
      }
      while (out.size() < size) {
        // Zipf-like: small indices far more often.
        double u = std::uniform_real_distribution<double>(0, 1)(rng);
        size_t idx = static_cast<size_t>(std::pow(2000.0, u * u)) % words.size();
        out.insert(out.end(), words[idx].begin(), words[idx].end());
        out.push_back(rng() % 12 == 0 ? '\n' : ' ');
      }
      break;
    }
    case DataKind::Binary: {
      // Records of small little-endian counters and pointers, like tables in executables.
      uint32_t counter = rng() % 1000;
      while (out.size() < size) {
        uint32_t fields[4] = {counter++, static_cast<uint32_t>(0x401000u + (rng() % 4096) * 16),
                              static_cast<uint32_t>(rng() % 8),
                              static_cast<uint32_t>(rng())};
        for (uint32_t f : fields) {
          for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(f >> (8 * b)));
        }
        if (rng() % 5 == 0) out.push_back(0xE8);
      }
      break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace lzenc_test

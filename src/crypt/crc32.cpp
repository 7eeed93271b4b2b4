#include "crypt/crc32.h"

#include <atomic>
#include <cstring>

#include "crypt/cpu_features.h"

namespace {

// Builds for size (the module, whose processors nearly all fold) keep one table (1 KB) and go a
// byte a step without the folding instructions; the others take eight tables and eight bytes.
#if defined(__OPTIMIZE_SIZE__)
constexpr int kSlices = 1;
#else
constexpr int kSlices = 8;
#endif

struct Tables {
  uint32_t t[kSlices][256];
};

constexpr Tables MakeTables() {
  Tables r{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    r.t[0][i] = c;
  }
  for (int row = 1; row < kSlices; row++)
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t prev = r.t[row - 1][i];
      r.t[row][i] = r.t[0][prev & 0xFF] ^ (prev >> 8);
    }
  return r;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.t[0][1] == 0x77073096u && kTables.t[kSlices - 1][255] != 0);

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using UpdateFn = uint32_t (*)(uint32_t, const void*, size_t);
uint32_t Resolve(uint32_t crc, const void* data, size_t length);
std::atomic<UpdateFn> gUpdate{Resolve};

// The first call chooses; the pointer then leads to the chosen code without any further test.
uint32_t Resolve(uint32_t crc, const void* data, size_t length) {
  UpdateFn fn = Crc32HasFolding() ? Crc32UpdateFolded : Crc32UpdateSliced;
  gUpdate.store(fn, std::memory_order_relaxed);
  return fn(crc, data, length);
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  return gUpdate.load(std::memory_order_relaxed)(crc, data, length);
}

uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t length) {
  const auto& t = kTables.t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0 && (kSlices == 1 || (reinterpret_cast<uintptr_t>(p) & 7) != 0)) {
    crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
#if !defined(__OPTIMIZE_SIZE__)
  while (length >= 8) {
    uint32_t lo = Load32(p) ^ crc;
    uint32_t hi = Load32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    length -= 8;
  }
#endif
  while (length > 0) {
    crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  return crc;
}

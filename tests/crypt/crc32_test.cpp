#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypt/crc32.h"

namespace {

// Bit at a time, straight from the polynomial: the reference for every fast path.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

}  // namespace

TEST(Crc32, KnownVectorsAndEmpty) {
  EXPECT_EQ(Crc32Of("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0x12345678u, "x", 0), 0x12345678u);
  EXPECT_EQ(Crc32UpdateSliced(0x12345678u, "x", 0), 0x12345678u);
  EXPECT_EQ(Crc32UpdateFolded(0x12345678u, "x", 0), 0x12345678u);
}

// Every path, every alignment, lengths around the word, the 16-byte and the 64-byte steps, and
// a running value carried across split calls.
TEST(Crc32, EveryPathMatchesTheBitwiseReference) {
  std::vector<uint8_t> data(5000);
  uint32_t seed = 1;
  for (auto& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
  using Fn = uint32_t (*)(uint32_t, const void*, size_t);
  std::vector<std::pair<const char*, Fn>> paths = {{"dispatch", Crc32Update}, {"sliced", Crc32UpdateSliced}};
  if (Crc32HasFolding()) paths.push_back({"folded", Crc32UpdateFolded});
  for (auto [name, fn] : paths) {
    for (size_t offset = 0; offset < 16; offset += 3) {
      for (size_t len : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 255u, 1000u, 4096u}) {
        const uint8_t* p = data.data() + offset;
        uint32_t want = BitwiseCrc(0xFFFFFFFFu, p, len);
        EXPECT_EQ(fn(0xFFFFFFFFu, p, len), want) << name << " offset " << offset << " length " << len;
        size_t half = len / 3;
        EXPECT_EQ(fn(fn(0xFFFFFFFFu, p, half), p + half, len - half), want) << name << " split " << len;
      }
    }
  }
}

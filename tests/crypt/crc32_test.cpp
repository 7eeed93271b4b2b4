#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypt/crc32.h"

TEST(Crc32, KnownVectorsAndEmpty) {
  EXPECT_EQ(Crc32Of("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, WordLoopMatchesByteLoopAtEveryAlignment) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 131 + 7);
  for (size_t offset = 0; offset < 8; offset++) {
    for (size_t len : {0u, 1u, 7u, 8u, 13u, 64u, 250u}) {
      uint32_t plain = 0xFFFFFFFFu;
      for (size_t i = 0; i < len; i++) plain = Crc32Table[(plain ^ data[offset + i]) & 0xFF] ^ (plain >> 8);
      EXPECT_EQ(Crc32Update(0xFFFFFFFFu, data.data() + offset, len), plain) << offset << " " << len;
    }
  }
}

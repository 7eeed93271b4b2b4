#include <gtest/gtest.h>

#include <random>

#include "decode/bit_reader.h"
#include "decode/huffman_table.h"
#include "lz_stream_builder.h"

TEST(BitReader, PeekAtEveryBitOffsetAndSkip) {
  BitReader r;
  const uint8_t bytes[] = {0xA5, 0x3C, 0xF0, 0x81};
  memcpy(r.buffer, bytes, sizeof(bytes));
  EXPECT_EQ(r.Peek16(), 0xA53Cu);  // offset 0: the two bytes big-endian
  r.Skip(7);
  // The last bit of 0xA5, then 15 bits of the next two bytes.
  EXPECT_EQ(r.Peek16(), ((0xA53CF0u >> 1) & 0xFFFF));
  EXPECT_EQ(r.position, 0);
  EXPECT_EQ(r.bitOffset, 7);
  r.Skip(9);
  EXPECT_EQ(r.position, 2);
  EXPECT_EQ(r.bitOffset, 0);
  EXPECT_EQ(r.ReadBits(4), 0xFu);
  r.AlignToByte();
  EXPECT_EQ(r.position, 3);
  EXPECT_EQ(r.ReadBits(8), 0x81u);
}

TEST(BitReader, FilterNumberForms) {
  struct Case {
    uint32_t bits;
    int count;
    uint32_t value;
    int consumed;
  } cases[] = {
      {0b00'1011, 6, 11, 6},                              // 4-bit form
      {0b01'0000'1111'1110, 14, 0xFFFFFFFEu, 14},         // negative byte form
      {0b01'0001'0010, 10, 0x12, 10},                     // 8-bit form
      {(0b10u << 16) | 0xBEEF, 18, 0xBEEF, 18},           // 16-bit form
      {0b11, 2, 0xDEADBEEF, 34},                          // 32-bit form (halves follow)
  };
  for (const Case& c : cases) {
    lztest::Bits b;
    b.Put(c.bits, c.count);
    if (c.consumed == 34) {
      b.Put(0xDEAD, 16);
      b.Put(0xBEEF, 16);
    }
    b.Put(0x5, 3);  // marker right after the number
    BitReader r;
    memcpy(r.buffer, b.bytes.data(), b.bytes.size());
    EXPECT_EQ(r.ReadFilterNumber(), c.value) << c.consumed;
    EXPECT_EQ(r.position * 8 + r.bitOffset, c.consumed);
    EXPECT_EQ(r.ReadBits(3), 5u);
  }
}

// The lookup form must agree with the plain limits search for every 16-bit input, also for
// damaged length lists (over-subscribed, incomplete, empty).
TEST(HuffmanTable, LookupMatchesPlainSearchForAnyLengths) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; round++) {
    int count = round % 3 == 0 ? 299 : round % 3 == 1 ? 60 : 17;
    uint8_t lengths[299] = {};
    int maxLen = 1 + round % 15;
    int density = round % 5;
    for (int i = 0; i < count; i++) {
      if (density == 0 || rng() % 4 < uint32_t(density)) lengths[i] = uint8_t(rng() % (maxLen + 1));
      lengths[i] |= uint8_t(rng() % 2 ? 0x10 : 0x00);  // high bits are ignored
    }
    HuffmanTable t;
    t.Build(lengths, count);
    for (uint32_t v = 0; v < 0x10000; v++) {
      uint32_t fastLen, plainLen;
      uint32_t fast = t.DecodePeeked(v, &fastLen);
      uint32_t plain = t.DecodePlain(v, &plainLen);
      ASSERT_EQ(fast, plain) << round << " " << v;
      ASSERT_EQ(fastLen, plainLen) << round << " " << v;
      ASSERT_LT(fast, uint32_t(count));
    }
  }
}

TEST(HuffmanTable, CompleteCodeDecodesEachSymbol) {
  // Lengths 1, 2, 3, ... 15, 15: a complete code whose longest codes have length 15.
  uint8_t lengths[16];
  for (int i = 0; i < 15; i++) lengths[i] = uint8_t(i + 1);
  lengths[15] = 15;
  HuffmanTable t;
  t.Build(lengths, 16);
  EXPECT_EQ(t.limits[15], 0xFFFFu);  // 0x10000 clamped
  uint32_t codes[16];
  lztest::CanonicalCodes(lengths, 16, codes);
  for (int s = 0; s < 16; s++) {
    uint32_t len;
    uint32_t peek = (codes[s] << (16 - lengths[s])) | ((1u << (16 - lengths[s])) - 1) / 3;
    EXPECT_EQ(t.DecodePeeked(peek & 0xFFFF, &len), uint32_t(s));
    EXPECT_EQ(len, lengths[s]);
  }
  uint32_t len;
  EXPECT_EQ(t.DecodePeeked(0xFFFF, &len), 15u);  // all ones: the last symbol of length 15
  EXPECT_EQ(len, 15u);
}

TEST(HuffmanTable, SingleSymbolOfLengthOne) {
  for (int count : {17, 60}) {
    uint8_t lengths[60] = {};
    lengths[5] = 1;
    HuffmanTable t;
    t.Build(lengths, count);
    uint32_t len;
    EXPECT_EQ(t.DecodePeeked(0x0000, &len), 5u);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(t.DecodePeeked(0x7FFF, &len), 5u);
    EXPECT_EQ(len, 1u);
    // From 0x8000 up: 15 bits, index 1 + ((v - 0x8000) >> 1): a cleared slot (symbol 0) while
    // below symbolCount, else index 0, the only symbol.
    EXPECT_EQ(t.DecodePeeked(0x8000, &len), 0u);
    EXPECT_EQ(len, 15u);
    uint32_t firstOutside = 0x8000 + 2 * uint32_t(count - 1);
    EXPECT_EQ(t.DecodePeeked(firstOutside - 2, &len), 0u);
    EXPECT_EQ(t.DecodePeeked(firstOutside, &len), 5u);
    EXPECT_EQ(t.DecodePeeked(0xFFFF, &len), 5u);
  }
}

TEST(HuffmanTable, EmptyTableGivesSymbolZeroWithFifteenBits) {
  uint8_t lengths[28] = {};
  HuffmanTable t;
  t.Build(lengths, 28);
  uint32_t len;
  EXPECT_EQ(t.DecodePeeked(0x1234, &len), 0u);
  EXPECT_EQ(len, 15u);
}

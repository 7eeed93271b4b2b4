#include <gtest/gtest.h>

#include "decode/lz_decoder_internal.h"
#include "lz_stream_builder.h"

namespace {

// Runs ReadTableBlock over raw bits with a freshly reset decoder.
struct TableBlockRun {
  explicit TableBlockRun(const lztest::Bits& bits, size_t padding = 40) : io(bits.bytes), dec(io) {
    io.packed.insert(io.packed.end(), padding, 0);
    dec.Allocate();
    dec.RefillInput();
  }
  lztest::MemoryIo io;
  LzDecoderInternals dec;
};

// Header bits, the 20 code-length lengths as given, then the coded lengths.
lztest::Bits Block(bool delta, const std::vector<uint8_t>& codeLengthFields) {
  lztest::Bits b;
  b.Put(0, 1);
  b.Put(delta ? 1 : 0, 1);
  for (uint8_t f : codeLengthFields) b.Put(f, 4);
  return b;
}

// Code-length code with every one of the 20 symbols 5 bits long (code = symbol).
lztest::Bits FlatBlock(bool delta = false) { return Block(delta, std::vector<uint8_t>(20, 5)); }

}  // namespace

TEST(TableBlock, CodeLengthFifteenAndZeroRuns) {
  // 15 then 0 is the length 15; 15 then 1 is three zeros. Lengths: 1, 15, 0, 0, 0, then
  // fifteen 5s: symbols 0 and 1 get codes of length 1 and 15, the rest has none.
  lztest::Bits b = Block(false, {1, 15, 0, 15, 1});
  for (int i = 0; i < 15; i++) b.Put(5, 4);
  // 404 times symbol 0 (one bit, 0).
  for (int i = 0; i < 404; i++) b.Put(0, 1);
  TableBlockRun run(b);
  ASSERT_TRUE(run.dec.ReadTableBlock());
  const HuffmanTable& t = run.dec.codeLengthTable;
  EXPECT_EQ(t.limits[1], 0x8000u);
  EXPECT_EQ(t.symbols[0], 0u);                        // length 1
  for (int i = 1; i <= 15; i++) EXPECT_EQ(t.symbols[i], uint32_t(i + 4));  // 5..19, length 5
  EXPECT_EQ(t.firstIndex[15], 16u);
  EXPECT_EQ(t.symbols[16], 1u);                       // symbol 1 has length 15
}

TEST(TableBlock, ZeroRunStopsAtTwentyLengths) {
  // Eighteen 5s, then 15 with a zero count of 15 (17 zeros wanted, 2 room): the next field is
  // already the first code.
  std::vector<uint8_t> fields(18, 5);
  fields.push_back(15);
  fields.push_back(15);
  lztest::Bits b = Block(false, fields);
  for (int i = 0; i < 404; i++) b.Put(3, 5);  // symbol 3 everywhere
  TableBlockRun run(b);
  ASSERT_TRUE(run.dec.ReadTableBlock());
  for (int i = 0; i < 404; i++) ASSERT_EQ(run.dec.previousLengths[i], 3) << i;
}

TEST(TableBlock, RepeatCodesAndTheirLimits) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> fields;  // symbols coded 5 bits, extras as given
    std::vector<std::pair<int, uint8_t>> expect;   // (index, length)
  } cases[] = {
      // 16: previous length 3 + 3-bit field times; 17: 11 + 7-bit field times.
      {"repeat", {{7, 5}, {16, 5}, {2, 3}, {17, 5}, {0, 7}, {19, 5}, {127, 7}, {19, 5}, {127, 7},
                  {19, 5}, {127, 7}},
       {{0, 7}, {5, 7}, {6, 7}, {16, 7}, {17, 0}, {403, 0}}},
      // 18: 3 + 3-bit zeros; a run past 404 stops at 404.
      {"zeros", {{4, 5}, {18, 5}, {0, 3}, {9, 5}, {17, 5}, {127, 7}, {17, 5}, {127, 7}, {17, 5},
                 {127, 7}, {17, 5}, {127, 7}},
       {{0, 4}, {1, 0}, {3, 0}, {4, 9}, {5, 9}, {403, 9}}},
      // 16 at the very first position repeats a length of 0.
      {"first", {{16, 5}, {0, 3}, {6, 5}, {19, 5}, {127, 7}, {19, 5}, {127, 7}, {19, 5}, {127, 7},
                 {19, 5}, {127, 7}},
       {{0, 0}, {2, 0}, {3, 6}, {4, 0}}},
  };
  for (const Case& c : cases) {
    lztest::Bits b = FlatBlock();
    for (auto [v, n] : c.fields) b.Put(v, n);
    TableBlockRun run(b);
    ASSERT_TRUE(run.dec.ReadTableBlock()) << c.name;
    for (auto [i, len] : c.expect) EXPECT_EQ(run.dec.previousLengths[i], len) << c.name << " " << i;
  }
}

TEST(TableBlock, DeltaFlagAddsToPreviousLengthsModulo16) {
  lztest::Bits b = FlatBlock();
  for (int i = 0; i < 404; i++) b.Put(uint32_t(i % 16), 5);
  b.Align();
  // Second block: delta; every symbol 9 -> (i % 16 + 9) & 15.
  lztest::Bits second = FlatBlock(true);
  for (int i = 0; i < 404; i++) second.Put(9, 5);
  // Third block without the flag: the previous lengths count as zero.
  second.Align();
  lztest::Bits third = FlatBlock(false);
  for (int i = 0; i < 404; i++) third.Put(9, 5);
  b.bytes.insert(b.bytes.end(), second.bytes.begin(), second.bytes.end());
  b.bytes.insert(b.bytes.end(), third.bytes.begin(), third.bytes.end());
  TableBlockRun run(b);
  ASSERT_TRUE(run.dec.ReadTableBlock());
  ASSERT_TRUE(run.dec.ReadTableBlock());
  for (int i = 0; i < 404; i++) ASSERT_EQ(run.dec.previousLengths[i], (i % 16 + 9) & 15) << i;
  ASSERT_TRUE(run.dec.ReadTableBlock());
  for (int i = 0; i < 404; i++) ASSERT_EQ(run.dec.previousLengths[i], 9) << i;
}

TEST(TableBlock, BlockRunningPastTheDataIsRefused) {
  lztest::Bits b = FlatBlock();
  for (int i = 0; i < 300; i++) b.Put(1, 5);  // stops short: the rest reads zero bytes
  TableBlockRun run(b, 0);
  EXPECT_FALSE(run.dec.ReadTableBlock());
}

TEST(TableBlock, PpmMarkSwitchesModeAndLeavesTablesAlone) {
  lztest::Bits b;
  b.Put(0xA0, 8);
  TableBlockRun run(b);
  run.dec.tablesValid = true;
  EXPECT_FALSE(run.dec.ReadTableBlock());  // no model behind it yet: refused cleanly
  EXPECT_EQ(run.dec.blockMode, LzDecoder::BlockMode::Ppm);
  EXPECT_TRUE(run.dec.tablesValid);
}

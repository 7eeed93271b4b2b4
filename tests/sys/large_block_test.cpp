#include "sys/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>

// Blocks of every kind the allocation distinguishes (small ones, ones with whole large pages and
// a tail, exact multiples) come zero-filled and writable to their last byte.
TEST(LargeBlock, ZeroFilledAndWritableToTheEnd) {
  const size_t mb = size_t(1) << 20;
  for (size_t size : {size_t(1), size_t(4095), mb + 12, 4 * mb, 5 * mb + 12, 16 * mb - 4}) {
    auto* block = static_cast<uint8_t*>(AllocateLargeBlock(size));
    ASSERT_NE(block, nullptr) << size;
    size_t nonZero = 0;
    for (size_t i = 0; i < size; i += 4093) nonZero += block[i] != 0;
    nonZero += block[size - 1] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    block[size - 1] = 2;
    block[0] = 1;
    EXPECT_EQ(block[size - 1], size == 1 ? 1 : 2) << size;
    FreeLargeBlock(block, size);
  }
  FreeLargeBlock(nullptr, 100);
}

// A size the system cannot give is refused with null, not by ending the process.
TEST(LargeBlock, ImpossibleSizeGivesNull) {
  EXPECT_EQ(AllocateLargeBlock(SIZE_MAX - 4096), nullptr);
  EXPECT_EQ(AllocateLargeBlock(SIZE_MAX / 2 + 1), nullptr);
}

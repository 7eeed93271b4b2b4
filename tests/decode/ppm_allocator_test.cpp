#include <gtest/gtest.h>

#include "decode/ppm_allocator.h"

namespace {

TEST(PpmAllocatorTest, ClassArithmetic) {
  const int expected[] = {1,  2,  3,  4,  6,  8,  10, 12, 15,  18,  21,  24,  28,
                          32, 36, 40, 44, 48, 52, 56, 60, 64,  68,  72,  76,  80,
                          84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int i = 0; i < PpmAllocator::kClassCount; ++i) EXPECT_EQ(PpmAllocator::ClassUnits(i), expected[i]);
  EXPECT_EQ(PpmAllocator::ClassOf(5), 4);
  EXPECT_EQ(PpmAllocator::ClassUnits(PpmAllocator::ClassOf(5)), 6);
  EXPECT_EQ(PpmAllocator::ClassOf(25), 12);
  EXPECT_EQ(PpmAllocator::ClassOf(128), 37);
  for (int n = 1; n <= 128; ++n) {
    int c = PpmAllocator::ClassOf(n);
    EXPECT_GE(PpmAllocator::ClassUnits(c), n);
    if (c > 0) EXPECT_LT(PpmAllocator::ClassUnits(c - 1), n);
  }
}

TEST(PpmAllocatorTest, ArenaSizesAndLayout) {
  PpmAllocator a;
  ASSERT_TRUE(a.ReserveArena(5));
  EXPECT_EQ(a.MemorySize(), 5u << 20);
  EXPECT_EQ(a.AllocatedSize(), (5u << 20) / 12 * 12 + 12);
  EXPECT_EQ(a.BlockTop(), (5u << 20) / 12 * 12);

  ASSERT_TRUE(a.ReserveArena(1));
  a.Layout();
  const uint32_t unitBytes = 12 * ((1048576 / 8 / 12) * 7);
  EXPECT_EQ(a.textPos, 0u);
  EXPECT_EQ(a.lowFree, 1048576 - unitBytes);
  EXPECT_EQ(a.textLimit, a.lowFree);
  EXPECT_EQ(a.unitFloor, a.lowFree);
  EXPECT_EQ(a.highFree, 1048576u);
}

// The memory size need not be a multiple of 12: the first context taken from the top reaches past
// blockTop into the allocation's extra 12 bytes (4 bytes past it at 1 MB, 8 at 2 MB).
TEST(PpmAllocatorTest, TopUnitMayRunPastBlockTop) {
  for (int mb : {1, 2, 3}) {
    PpmAllocator a;
    a.ReserveArena(mb);
    a.Layout();
    uint32_t unit = a.TakeContextUnit();
    EXPECT_EQ(unit, (uint32_t(mb) << 20) - 12);
    EXPECT_LE(unit, a.BlockTop());
    EXPECT_EQ(unit + 12 - a.BlockTop(), (uint32_t(mb) << 20) % 12);
    EXPECT_LE(unit + 12, a.AllocatedSize());
  }
}

TEST(PpmAllocatorTest, SameSizeKeepsBlockAndContents) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  a.Base()[100] = 0x5A;
  uint8_t* before = a.Base();
  a.ReserveArena(1);
  a.Layout();
  EXPECT_EQ(a.Base(), before);
  EXPECT_EQ(a.Base()[100], 0x5A);
  a.ReserveArena(2);
  EXPECT_EQ(a.Base()[100], 0);
  a.Discard();
  EXPECT_EQ(a.MemorySize(), 0u);
  EXPECT_EQ(a.Base(), nullptr);
}

TEST(PpmAllocatorTest, FreeListsAreLastInFirstOut) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  uint32_t x = a.TakeUnits(0), y = a.TakeUnits(0), z = a.TakeUnits(0);
  a.ReleaseBlock(x, 1);
  a.ReleaseBlock(z, 1);
  a.ReleaseBlock(y, 1);
  EXPECT_EQ(a.TakeUnits(0), y);
  EXPECT_EQ(a.TakeContextUnit() != 0, true);  // from the untouched top, not the list
  EXPECT_EQ(a.TakeUnits(0), z);
  EXPECT_EQ(a.TakeUnits(0), x);
}

// Splitting a 12-unit block down to 1 unit: 11 is not a class size, so a 10-unit piece goes to
// class 6 and a 1-unit piece to class 0.
TEST(PpmAllocatorTest, ShrinkCarvesRemainder) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  uint32_t block = a.TakeUnits(7);
  ASSERT_EQ(a.ShrinkBlock(block, 12, 1), block);
  EXPECT_EQ(a.FreeListLength(6), 1);
  EXPECT_EQ(a.FreeListHead(6), block + 12);
  EXPECT_EQ(a.FreeListLength(0), 1);
  EXPECT_EQ(a.FreeListHead(0), block + 12 + 120);

  // With a block on the target list, shrinking moves the leading units there instead.
  uint32_t big = a.TakeUnits(7);
  a.Base()[big] = 0x77;
  uint32_t moved = a.ShrinkBlock(big, 12, 1);
  EXPECT_EQ(moved, block + 12 + 120);
  EXPECT_EQ(a.Base()[moved], 0x77);
  EXPECT_EQ(a.FreeListHead(7), big);
}

TEST(PpmAllocatorTest, GrowKeepsClassOrMovesContents) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  uint32_t b = a.TakeUnits(PpmAllocator::ClassOf(5));  // 6 units
  EXPECT_EQ(a.GrowBlock(b, 5), b);
  std::memset(a.Base() + b, 0x42, 72);
  uint32_t g = a.GrowBlock(b, 6);
  ASSERT_NE(g, 0u);
  EXPECT_NE(g, b);
  EXPECT_EQ(a.Base()[g + 71], 0x42);
  EXPECT_EQ(a.FreeListHead(PpmAllocator::ClassOf(6)), b);
}

// When the untouched gap is used up, the first rare allocation merges adjacent free blocks.
TEST(PpmAllocatorTest, CoalesceMergesNeighbours) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  uint32_t x = a.TakeUnits(0);
  uint32_t y = a.TakeUnits(0);
  uint32_t z = a.TakeUnits(2);  // 3 units, stays in use
  ASSERT_EQ(y, x + 12);
  ASSERT_EQ(z, y + 12);
  a.ReleaseBlock(x, 1);
  a.ReleaseBlock(y, 1);
  a.highFree = a.lowFree;  // nothing left in the gap
  EXPECT_EQ(a.TakeUnits(1), x);
  EXPECT_EQ(a.mergeCountdown, 255);
  EXPECT_EQ(a.FreeListLength(0), 0);

  // Merged runs above 128 units are cut into 128-unit pieces; a remainder that is no class size
  // leaves its last units on a small list.
  PpmAllocator b;
  b.ReserveArena(1);
  b.Layout();
  uint32_t first = b.TakeUnits(37);
  b.TakeUnits(37);
  uint32_t tail = b.TakeUnits(PpmAllocator::ClassOf(5));  // 6 units: 128 + 128 + 6 = 262
  b.TakeUnits(0);
  b.ReleaseBlock(first, 128);
  b.ReleaseBlock(first + 128 * 12, 128);
  b.ReleaseBlock(tail, 6);
  b.highFree = b.lowFree;
  uint32_t got = b.TakeUnits(PpmAllocator::ClassOf(5));
  EXPECT_EQ(got, tail);
  EXPECT_EQ(b.FreeListLength(37), 2);
}

TEST(PpmAllocatorTest, ExhaustionTakesFromTextThenFails) {
  PpmAllocator a;
  a.ReserveArena(1);
  a.Layout();
  a.highFree = a.lowFree;
  a.mergeCountdown = 1;  // no merge on this call
  uint32_t floor = a.unitFloor;
  uint32_t u = a.TakeUnits(3);  // 4 units
  EXPECT_EQ(u, floor - 48);
  EXPECT_EQ(a.unitFloor, floor - 48);
  EXPECT_EQ(a.textLimit, floor - 48);
  EXPECT_EQ(a.mergeCountdown, 0);
  a.textPos = a.textLimit - 48;  // exactly 48 bytes of text room: not more than needed
  a.mergeCountdown = 1;
  EXPECT_EQ(a.TakeUnits(3), 0u);
}

}  // namespace

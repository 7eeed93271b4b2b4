// A whole file through ApplyFilterChoice and back through the decoder's machine, block by
// block, the way the LZ decoder runs the records (R6 = bytes written so far).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_vm.h"
#include "encode/filter_plan.h"
#include "encode/filter_programs.h"

namespace {

// Little-endian store through a raw pointer; four bytes must be writable at p.
void PutWord(uint8_t* p, uint32_t x) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(x >> (8 * i));
}

// Rebuilds the file: bytes between plans are copied as they stand, and each planned block is run
// through its kind's standard program, with the result appended. Blocks must come in order and
// must not overlap.
std::vector<uint8_t> Unfilter(const std::vector<uint8_t>& packed,
                              const std::vector<FilterBlockPlan>& blocks, uint64_t streamBase) {
  FilterVm vm;
  EXPECT_TRUE(vm.Init());
  std::vector<uint8_t> out;
  uint64_t pos = 0;
  for (const FilterBlockPlan& b : blocks) {
    EXPECT_GE(b.offset, pos);
    out.insert(out.end(), packed.begin() + pos, packed.begin() + b.offset);
    std::vector<uint8_t> code;
    EXPECT_TRUE(StandardFilterProgram(b.kind, &code));
    FilterProgram program;
    vm.ParseProgram(code.data(), uint32_t(code.size()), &program);
    FilterInvocation inv;
    inv.code = program.code;
    inv.rangeLength = b.length;
    inv.registers[3] = 0x3C000;
    inv.registers[4] = b.length;
    // registerMask bit i selects which of R0..R6 the plan supplies. R6 is overwritten just below
    // whatever the mask says.
    for (int i = 0; i < 7; i++) {
      if (b.registerMask & (1 << i)) inv.registers[i] = b.registers[i];
    }
    // R6 is the output position in the whole stream, truncated to 32 bits. With streamBase
    // 0x123456789 and 100 bytes rebuilt, it is 0x234567ED.
    inv.registers[6] = uint32_t(streamBase + out.size());
    inv.globalData.assign(64, 0);
    PutWord(&inv.globalData[0x1C], b.length);
    // Only the block's packed bytes are loaded; the machine's result range then replaces them in
    // the output.
    vm.LoadMemory(0, packed.data() + b.offset, b.length);
    EXPECT_TRUE(vm.RunInvocation(&inv));
    out.insert(out.end(), vm.ResultData(inv), vm.ResultData(inv) + inv.resultLength);
    pos = b.offset + b.length;
  }
  // Bytes after the last block, or the whole file when there are no blocks, are copied unchanged.
  out.insert(out.end(), packed.begin() + pos, packed.end());
  return out;
}

// About 10% each 0xE8 and 0xE9, 30% capital letters and 60% the slowly rising i / 5, so every
// filter kind finds something to change.
std::vector<uint8_t> Data(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    uint32_t r = rng() % 10;
    v[i] = r == 0 ? 0xE8 : r == 1 ? 0xE9 : r < 5 ? uint8_t('A' + rng() % 26) : uint8_t(i / 5);
  }
  return v;
}

TEST(FilterPlan, WholeFilesComeBackThroughTheMachine) {
  // r0 feeds both channels and width, because no filter uses both; r1 feeds firstPos.
  struct PlanCase {
    StandardFilterKind kind;
    uint32_t r0, r1;
    uint64_t start, length;
    uint32_t maxBlock;
  };
  // Each maxBlock divides the record size: 1200 holds 100 twelve-byte rows, and kDataFilterLimit /
  // 4 * 4 rounds down to whole four-byte records.
  const PlanCase cases[] = {
      {StandardFilterE8, 0, 0, 0, 300000, kExecutableFilterLimit},
      {StandardFilterE8E9, 0, 0, 100, 5000, 1000},
      {StandardFilterItanium, 0, 0, 3, 9000, 4096},
      {StandardFilterDelta, 4, 0, 7, 250000, kDataFilterLimit / 4 * 4},
      {StandardFilterAudio, 2, 0, 0, 20000, 8000},
      {StandardFilterRgb, 12, 0, 54, 24000, 12 * 100},
      {StandardFilterUpcase, 0, 0, 10, 50000, 20000},
      {StandardFilterNone, 0, 0, 0, 0, 0},
  };
  for (const PlanCase& c : cases) {
    for (uint64_t streamBase : {uint64_t(0), uint64_t(0x123456789)}) {
      // The kind's enum value is used as the seed, so each kind gets different data.
      auto data = Data(320000, c.kind);
      FilterChoice choice;
      choice.kind = c.kind;
      choice.start = c.start;
      choice.length = c.length;
      choice.maxBlock = c.maxBlock;
      choice.params.kind = c.kind;
      choice.params.channels = c.r0;
      choice.params.width = c.r0;
      choice.params.firstPos = c.r1;
      std::vector<uint8_t> packed;
      std::vector<FilterBlockPlan> blocks;
      ApplyFilterChoice(choice, data.data(), data.size(), streamBase, &packed, &blocks);
      if (c.kind != StandardFilterNone) {
        // One block per maxBlock bytes, rounded up. The E8E9 case's 5000 bytes give 5 blocks, and
        // the Itanium case's 9000 bytes in 4096-byte blocks give 3.
        EXPECT_EQ(blocks.size(), (c.length + c.maxBlock - 1) / c.maxBlock) << c.kind;
        EXPECT_NE(packed, data) << c.kind;
      }
      EXPECT_EQ(Unfilter(packed, blocks, streamBase), data) << c.kind << " " << streamBase;
    }
  }
}

TEST(FilterPlan, ChoiceFromTheChooserRoundTrips) {
  // A record table found by content.
  std::vector<uint8_t> table(8 * 30000);
  // 30000 records of two rising 32-bit counters, the shape the chooser should take for delta.
  for (uint32_t r = 0; r < 30000; r++) {
    PutWord(&table[r * 8], 100000 + r * 13);
    PutWord(&table[r * 8 + 4], r * 7);
  }
  FilterChoice choice = ChooseFilter(table.data(), table.size(), table.size());
  ASSERT_EQ(choice.kind, StandardFilterDelta);
  std::vector<uint8_t> packed;
  std::vector<FilterBlockPlan> blocks;
  ApplyFilterChoice(choice, table.data(), table.size(), 0, &packed, &blocks);
  // 240000 bytes in exactly two blocks, so the chooser's block size lies between 120000 and
  // 240000.
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(Unfilter(packed, blocks, 0), table);
}

}  // namespace

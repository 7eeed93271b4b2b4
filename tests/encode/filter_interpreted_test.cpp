// E8, E8E9 and Delta as interpreted programs give the same bytes as the built-in transforms.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/filter_vm.h"
#include "encode/filter_interpreted.h"
#include "encode/filter_programs.h"

namespace {

// Stores x little-endian in the four bytes from at onward; the vector must already reach at + 4.
void PutWord(std::vector<uint8_t>* v, uint32_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

// The result range of one run, whether parsing replaced the program with the machine's built-in
// transform (first instruction is VmBuiltin), and whether the run succeeded.
struct Output {
  std::vector<uint8_t> bytes;
  bool builtin;
  bool ok;
};

// Runs code once over block as a filter record. Only R0, R4 and R6 vary; R3 is fixed at 0x3C000
// and global word 0x1C holds the block length, so two programs compared on the same arguments see
// identical inputs.
Output RunProgram(FilterVm* vm, const std::vector<uint8_t>& code, const std::vector<uint8_t>& block,
           uint32_t r0, uint32_t r4, uint32_t r6) {
  FilterProgram program;
  vm->ParseProgram(code.data(), uint32_t(code.size()), &program);
  FilterInvocation inv;
  inv.code = program.code;
  inv.rangeLength = uint32_t(block.size());
  inv.registers[0] = r0;
  inv.registers[3] = 0x3C000;
  inv.registers[4] = r4;
  inv.registers[6] = r6;
  inv.globalData.assign(64, 0);
  PutWord(&inv.globalData, 0x1C, inv.rangeLength);
  // Memory keeps what earlier runs left: start every run from the same contents.
  std::vector<uint8_t> clean(0x40000, 0xCC);
  vm->LoadMemory(0, clean.data(), 0x40000);
  // The block is loaded after the 0xCC fill, so it overwrites the start of that fill and
  // everything past it stays 0xCC.
  vm->LoadMemory(0, block.data(), uint32_t(block.size()));
  Output out;
  out.builtin = program.code->instructions[0].opcode == VmBuiltin;
  out.ok = vm->RunInvocation(&inv);
  const uint8_t* p = vm->ResultData(inv);
  out.bytes.assign(p, p + inv.resultLength);
  return out;
}

// Roughly one byte in eight each is 0xE8, 0xE9 or 0xFF and the rest are random, so call and jump
// markers are dense.
std::vector<uint8_t> Block(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    uint32_t r = rng() % 8;
    b = r == 0 ? 0xE8 : r == 1 ? 0xE9 : r == 2 ? 0xFF : uint8_t(rng());
  }
  return v;
}

class InterpretedFilters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vm.Init()); }
  // The assembled program must run interpreted and the standard one must be recognised as
  // built-in; their outputs must then match byte for byte. Only the interpreted run's success is
  // checked.
  void Compare(const std::vector<uint8_t>& interpreted, StandardFilterKind kind,
               const std::vector<uint8_t>& block, uint32_t r0, uint32_t r4, uint32_t r6) {
    std::vector<uint8_t> standard;
    ASSERT_TRUE(StandardFilterProgram(kind, &standard));
    Output a = RunProgram(&vm, interpreted, block, r0, r4, r6);
    Output b = RunProgram(&vm, standard, block, r0, r4, r6);
    EXPECT_FALSE(a.builtin);
    EXPECT_TRUE(b.builtin);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.bytes, b.bytes) << "kind " << kind << " size " << block.size() << " r0 "
                                    << r0 << " r4 " << r4 << " r6 " << r6;
  }
  FilterVm vm;
};

TEST_F(InterpretedFilters, E8AndE8E9) {
  std::vector<uint8_t> e8, e8e9;
  ASSERT_TRUE(AssembleE8Program(false, &e8));
  ASSERT_TRUE(AssembleE8Program(true, &e8e9));
  // Output offsets include 0xFFFFFFFF and 0x7FFFFFFF, so address arithmetic in both programs
  // crosses 32-bit wraparound.
  const uint32_t offsets[] = {0, 1, 0x123456, 0xFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
  // Sizes 4, 5 and 6 bracket the five bytes of a call and its address.
  for (size_t size : {0, 4, 5, 6, 100, 4096}) {
    for (uint32_t r6 : offsets) {
      auto block = Block(size, uint32_t(size * 31 + r6));
      Compare(e8, StandardFilterE8, block, 0, uint32_t(size), r6);
      Compare(e8e9, StandardFilterE8E9, block, 0, uint32_t(size), r6);
    }
  }
  // Over the limit (R4 from the record): both leave the block alone.
  auto block = Block(64, 1);
  Compare(e8, StandardFilterE8, block, 0, 0x3C000, 0);
  // R4 far above the 64-byte block with its top bit set; rangeLength is still 64.
  Compare(e8, StandardFilterE8, block, 0, 0x80000010, 0);
}

TEST_F(InterpretedFilters, Delta) {
  std::vector<uint8_t> delta;
  ASSERT_TRUE(AssembleDeltaProgram(&delta));
  for (size_t size : {1, 3, 17, 1000, 5000}) {
    // Channel counts include 0, counts larger than the block and a value with the top bit set.
    for (uint32_t channels : {0u, 1u, 2u, 3u, 4u, 16u, 999u, 100000u, 0x80000000u}) {
      Compare(delta, StandardFilterDelta, Block(size, uint32_t(size + channels)), channels,
              uint32_t(size), 0);
    }
  }
  // R4 of 0x1E000 against a 100-byte block with four channels.
  Compare(delta, StandardFilterDelta, Block(100, 2), 4, 0x1E000, 0);
}

}  // namespace

// Program preparation: check byte, static data, opcode and operand forms, target conversion,
// standard-filter recognition, and codes that end in the middle of an instruction.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "decode/filter_vm.h"
#include "encode/filter_programs.h"

namespace {

class CodeBits {
 public:
  CodeBits() { Put(0, 8); }  // check byte, set by Finish
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
  std::vector<uint8_t> Finish(bool goodCheck = true) {
    uint8_t check = 0;
    for (size_t i = 1; i < bytes.size(); i++) check ^= bytes[i];
    bytes[0] = goodCheck ? check : uint8_t(check ^ 1);
    return bytes;
  }
  std::vector<uint8_t> bytes;
  int used = 0;
};

std::vector<VmInstruction> Parse(const std::vector<uint8_t>& code, FilterProgram* program) {
  FilterVm vm;
  vm.ParseProgram(code.data(), uint32_t(code.size()), program);
  return program->code->instructions;
}

TEST(FilterVmParse, CheckByteMismatchGivesALoneRet) {
  CodeBits b;
  b.Put(1, 1);  // static data flag
  b.Put(0x00, 6);
  b.Put(0xAB, 8);
  FilterProgram program;
  auto list = Parse(b.Finish(false), &program);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].opcode, uint32_t(VmRet));
  EXPECT_TRUE(program.staticData.empty());
  FilterProgram empty;
  FilterVm vm;
  vm.ParseProgram(nullptr, 0, &empty);
  ASSERT_EQ(empty.code->instructions.size(), 1u);
}

TEST(FilterVmParse, OpcodesOperandsAndTargets) {
  CodeBits b;
  b.Put(0, 1);  // no static data
  // 0: mov r3, #200        (number form 01: 8-bit value)
  b.Put(0x0, 4), b.Put(0, 1), b.Put(0xB, 4), b.Put(0, 2), b.Put(1, 2), b.Put(200, 8);
  // 1: add.b [r2], #0xAB   (byte-mode immediate: 8 bits)
  b.Put(0x2, 4), b.Put(1, 1), b.Put(0x12, 6), b.Put(0, 2), b.Put(0xAB, 8);
  // 2: sub [r5+0x1234], [0xFFFFFFF0]   (number forms 10: 16 bits, 01 0000: negative byte)
  b.Put(0x3, 4), b.Put(0, 1), b.Put(0x35, 7), b.Put(2, 2), b.Put(0x1234, 16);
  b.Put(0x7, 4), b.Put(1, 2), b.Put(0, 4), b.Put(0xF0, 8);
  // 3: jmp #20 -> 20 - 8 + 3
  b.Put(8 + 24, 6), b.Put(0, 2), b.Put(1, 2), b.Put(20, 8);
  // 4: jz #300 -> absolute 44
  b.Put(0x4, 4), b.Put(0, 2), b.Put(2, 2), b.Put(300, 16);
  // 5: call #140 -> 140 - 264 + 5
  b.Put(21 + 24, 6), b.Put(0, 2), b.Put(1, 2), b.Put(140, 8);
  // 6: jnz #9 -> 9 - 16 + 6
  b.Put(0x5, 4), b.Put(0, 2), b.Put(0, 2), b.Put(9, 4);
  // 7: jmp #3 -> 3 + 7
  b.Put(8 + 24, 6), b.Put(0, 2), b.Put(0, 2), b.Put(3, 4);
  // 8: push #5 (not a target)
  b.Put(19 + 24, 6), b.Put(0, 2), b.Put(0, 2), b.Put(5, 4);
  // 9: jmp r1 (a register target is not converted)
  b.Put(8 + 24, 6), b.Put(0x9, 4);
  // 10: mov [r4+0x12345678], r0  (number form 11: 32 bits)
  b.Put(0x0, 4), b.Put(0, 1), b.Put(0x34, 7), b.Put(3, 2), b.Put(0x1234, 16), b.Put(0x5678, 16);
  b.Put(0x8, 4);
  // 11: ret, 12: opcode 39, 13: ja #200 (200 - 264 + 13)
  b.Put(22 + 24, 6), b.Put(39 + 24, 6);
  b.Put(17 + 24, 6), b.Put(0, 2), b.Put(1, 2), b.Put(200, 8);
  // 14: inc.b #7 (one-operand byte mode)
  b.Put(0x6, 4), b.Put(1, 1), b.Put(0, 2), b.Put(7, 8);
  while (b.used) b.Put(39 + 24, 6);  // pad with opcode 39 until the code ends on a byte
  FilterProgram program;
  auto list = Parse(b.Finish(), &program);

  ASSERT_GE(list.size(), 16u);
  EXPECT_EQ(list.back().opcode, uint32_t(VmRet));
  EXPECT_TRUE(program.staticData.empty());

  EXPECT_EQ(list[0].opcode, uint32_t(VmMov));
  EXPECT_EQ(list[0].op1.kind, VmOperandKind::Register);
  EXPECT_EQ(list[0].op1.value, 3u);
  EXPECT_EQ(list[0].op2.kind, VmOperandKind::Immediate);
  EXPECT_EQ(list[0].op2.value, 200u);

  EXPECT_EQ(list[1].opcode, uint32_t(VmAdd));
  EXPECT_TRUE(list[1].byteMode);
  EXPECT_EQ(list[1].op1.kind, VmOperandKind::Memory);
  EXPECT_TRUE(list[1].op1.baseRegister);
  EXPECT_EQ(list[1].op1.value, 2u);
  EXPECT_EQ(list[1].op1.displacement, 0u);
  EXPECT_EQ(list[1].op2.value, 0xABu);

  EXPECT_EQ(list[2].opcode, uint32_t(VmSub));
  EXPECT_TRUE(list[2].op1.baseRegister);
  EXPECT_EQ(list[2].op1.value, 5u);
  EXPECT_EQ(list[2].op1.displacement, 0x1234u);
  EXPECT_EQ(list[2].op2.kind, VmOperandKind::Memory);
  EXPECT_FALSE(list[2].op2.baseRegister);
  EXPECT_EQ(list[2].op2.value, 0u);
  EXPECT_EQ(list[2].op2.displacement, 0xFFFFFFF0u);

  EXPECT_EQ(list[3].opcode, uint32_t(VmJmp));
  EXPECT_EQ(list[3].op1.value, 15u);
  EXPECT_EQ(list[4].opcode, uint32_t(VmJz));
  EXPECT_EQ(list[4].op1.value, 44u);
  EXPECT_EQ(list[5].opcode, uint32_t(VmCall));
  EXPECT_EQ(list[5].op1.value, uint32_t(140 - 264 + 5));
  EXPECT_EQ(list[6].opcode, uint32_t(VmJnz));
  EXPECT_EQ(list[6].op1.value, uint32_t(9 - 16 + 6));
  EXPECT_EQ(list[7].op1.value, 10u);
  EXPECT_EQ(list[8].opcode, uint32_t(VmPush));
  EXPECT_EQ(list[8].op1.value, 5u);
  EXPECT_EQ(list[9].op1.kind, VmOperandKind::Register);
  EXPECT_EQ(list[9].op1.value, 1u);
  EXPECT_EQ(list[10].op1.displacement, 0x12345678u);
  EXPECT_EQ(list[10].op1.value, 4u);
  EXPECT_EQ(list[10].op2.kind, VmOperandKind::Register);
  EXPECT_EQ(list[10].op2.value, 0u);
  EXPECT_EQ(list[11].opcode, uint32_t(VmRet));
  EXPECT_EQ(list[11].op1.kind, VmOperandKind::None);
  EXPECT_EQ(list[12].opcode, uint32_t(VmNop));
  EXPECT_EQ(list[13].opcode, uint32_t(VmJa));
  EXPECT_EQ(list[13].op1.value, uint32_t(200 - 264 + 13));
  EXPECT_EQ(list[14].opcode, uint32_t(VmInc));
  EXPECT_TRUE(list[14].byteMode);
  EXPECT_EQ(list[14].op1.value, 7u);
  for (size_t i = 15; i + 1 < list.size(); i++) EXPECT_EQ(list[i].opcode, uint32_t(VmNop));
}

TEST(FilterVmParse, StaticData) {
  CodeBits b;
  b.Put(1, 1), b.Put(0, 2), b.Put(2, 4);  // three bytes follow
  b.Put(0x11, 8), b.Put(0x22, 8), b.Put(0x33, 8);
  b.Put(22 + 24, 6);
  FilterProgram program;
  auto list = Parse(b.Finish(), &program);
  EXPECT_EQ(program.staticData, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  ASSERT_EQ(list.size(), 3u);  // ret, the spilled last bits (a mov), final ret
  EXPECT_EQ(list[0].opcode, uint32_t(VmRet));

  // Static data stops at the end of the code: 101 bytes announced, the code holds two and the
  // first bits of a third (completed with zero bits).
  CodeBits t;
  t.Put(1, 1), t.Put(1, 2), t.Put(100, 8);
  t.Put(0x44, 8), t.Put(0x55, 8);
  FilterProgram truncated;
  Parse(t.Finish(), &truncated);
  EXPECT_EQ(truncated.staticData, (std::vector<uint8_t>{0x44, 0x55, 0x00}));
}

TEST(FilterVmParse, LastInstructionSpillingPastTheCodeReadsZeros) {
  // After the flag bit, "0000" is mov, then byte-mode bit and two immediates that lie beyond
  // the single code byte: they read as zero.
  std::vector<uint8_t> code = {0x00, 0x00};
  FilterProgram program;
  auto list = Parse(code, &program);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].opcode, uint32_t(VmMov));
  EXPECT_EQ(list[0].op1.kind, VmOperandKind::Immediate);
  EXPECT_EQ(list[0].op2.value, 0u);

  // All-ones bytes end in a 32-bit number form read past the end.
  std::vector<uint8_t> ones(9, 0xFF);
  ones[0] = 0;  // eight 0xFF bytes XOR to 0
  FilterProgram other;
  Parse(ones, &other);
  EXPECT_EQ(other.code->instructions.back().opcode, uint32_t(VmRet));
}

TEST(FilterVmParse, LongCodesAreParsedFromTheFirst32K) {
  std::mt19937 rng(7);
  std::vector<uint8_t> code(40000);
  for (auto& c : code) c = uint8_t(rng());
  uint8_t check = 0;
  for (size_t i = 1; i < code.size(); i++) check ^= code[i];
  code[0] = check;
  FilterProgram program;
  auto list = Parse(code, &program);
  // Every instruction takes at least 4 bits of the 32768-byte buffer.
  EXPECT_LE(list.size(), 32768u * 2 + 1);
  EXPECT_GT(list.size(), 1u);
}

TEST(FilterVmParse, RecognisesStandardFiltersByLengthAndCrc) {
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    std::vector<uint8_t> code;
    ASSERT_TRUE(StandardFilterProgram(s.kind, &code));
    FilterProgram program;
    auto list = Parse(code, &program);
    ASSERT_EQ(list.size(), 2u) << s.kind;
    EXPECT_EQ(list[0].opcode, uint32_t(VmBuiltin));
    EXPECT_EQ(list[0].op1.value, uint32_t(s.kind));
    EXPECT_EQ(list[0].op1.kind, VmOperandKind::None);
    EXPECT_EQ(list[1].opcode, uint32_t(VmRet));
    EXPECT_TRUE(program.staticData.empty());

    // One changed bit: same length, other CRC, check byte kept valid -> interpreted.
    code[5] ^= 0x10;
    code[0] ^= 0x10;
    FilterProgram changed;
    auto other = Parse(code, &changed);
    EXPECT_NE(other[0].opcode, uint32_t(VmBuiltin));
    EXPECT_EQ(RecognizeStandardFilter(code.data(), uint32_t(code.size())), StandardFilterNone);
  }
}

TEST(FilterVmParse, RecognitionNeedsTheCheckByte) {
  // Length and CRC of Delta, but byte 0 is not the XOR of the others: prepared as a lone ret.
  std::vector<uint8_t> code;
  ASSERT_TRUE(SolveProgramBytes(29, 0x0E06077Du, std::vector<uint8_t>(29, 0x5A), &code, 0x40));
  ASSERT_EQ(RecognizeStandardFilter(code.data(), 29), StandardFilterDelta);
  FilterProgram program;
  auto list = Parse(code, &program);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].opcode, uint32_t(VmRet));
}

}  // namespace

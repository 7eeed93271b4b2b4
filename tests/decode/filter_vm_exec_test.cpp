// Execution semantics of the filter machine, on instruction lists built directly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decode/filter_vm.h"

namespace {

// Flag bits of vm.flags; expected flags below are ORs of these.
constexpr uint32_t C = FilterVm::CarryFlag;
constexpr uint32_t Z = FilterVm::ZeroFlag;
constexpr uint32_t S = FilterVm::SignFlag;

VmOperand R(uint32_t r) {
  VmOperand op;
  op.kind = VmOperandKind::Register;
  op.value = r;
  return op;
}
VmOperand I(uint32_t v) {
  VmOperand op;
  op.kind = VmOperandKind::Immediate;
  op.value = v;
  return op;
}
VmOperand M(uint32_t r, uint32_t displacement = 0) {
  VmOperand op;
  op.kind = VmOperandKind::Memory;
  op.baseRegister = true;
  op.value = r;
  op.displacement = displacement;
  return op;
}
VmOperand A(uint32_t address) {
  VmOperand op;
  op.kind = VmOperandKind::Memory;
  op.displacement = address;
  return op;
}
// byteMode makes the instruction act on the low byte only; the byte cases below expect the
// destination's upper bits to be kept.
VmInstruction Ins(uint32_t opcode, VmOperand a = {}, VmOperand b = {}, bool byteMode = false) {
  VmInstruction ins;
  ins.opcode = opcode;
  ins.op1 = a;
  ins.op2 = b;
  ins.byteMode = byteMode;
  return ins;
}

// Reads a little-endian word; PutWord writes one the same way, matching how the VM stores words
// (low byte at the lower address).
uint32_t Word(const uint8_t* m, uint32_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
         uint32_t(m[at + 3]) << 24;
}
void PutWord(uint8_t* m, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) m[at + i] = uint8_t(v >> (8 * i));
}

class FilterVmExec : public ::testing::Test {
 protected:
  // A failed Init aborts the test before any use of VM memory.
  void SetUp() override { ASSERT_TRUE(vm.Init()); }

  // Makes an invocation of `list` (a final ret is appended) with registers R0..R6 and a block
  // length of `length`, laid out as a filter record lays it out.
  FilterInvocation Make(std::vector<VmInstruction> list, std::vector<uint32_t> regs = {},
                        uint32_t length = 16) {
    // The appended ret ends the run when control falls through the listed instructions.
    list.push_back(Ins(VmRet));
    FilterInvocation inv;
    inv.code = std::make_shared<VmCode>();
    inv.code->instructions = list;
    // Only R0..R6 are set; the tests expect the VM to keep R7 as the stack pointer, 0x40000 after
    // a balanced run.
    for (size_t i = 0; i < regs.size() && i < 7; i++) inv.registers[i] = regs[i];
    inv.rangeLength = length;
    // The 64-byte global area maps to VM address 0x3C000; the block length at 0x1C is where the
    // result length is later read back (0x3C01C), with the result offset at 0x20.
    inv.globalData.assign(64, 0);
    PutWord(inv.globalData.data(), 0x1C, length);
    return inv;
  }
  bool Run(FilterInvocation* inv) { return vm.RunInvocation(inv); }

  FilterVm vm;
};

// Only R0 and the flags are checked, so earlier instructions in program may set up state, such as
// the carry, for the last one.
struct FlagCase {
  const char* name;
  std::vector<VmInstruction> program;  // the last instruction is the one under test
  uint32_t r0, r1;                      // initial R0, R1
  uint32_t wantR0;
  uint32_t wantFlags;
};

TEST_F(FilterVmExec, InstructionResultsAndFlags) {
  // Flags follow the last instruction: cmp 1,2 borrows (C) and leaves 0xFFFFFFFF (S). Byte mode
  // takes C and S from the low byte, so 0x100 - 1 gives low byte 0xFF with C|S and keeps 0x100
  // above. Shift counts act mod 32 and a count of 0 still sets C. For adc and sbb, cmp R2(0),1
  // borrows to set C first: 5 + 0xFFFFFFFF + 1 wraps back to 5 with carry.
  const FlagCase cases[] = {
      {"mov", {Ins(VmMov, R(0), R(1))}, 1, 0xDEADBEEF, 0xDEADBEEF, 0},
      {"mov byte keeps upper bits", {Ins(VmMov, R(0), R(1), true)}, 0x11223344, 0xAB, 0x112233AB, 0},
      {"cmp equal", {Ins(VmCmp, R(0), R(1))}, 5, 5, 5, Z},
      {"cmp 1,2", {Ins(VmCmp, R(0), R(1))}, 1, 2, 1, C | S},
      {"cmp 3,1", {Ins(VmCmp, R(0), R(1))}, 3, 1, 3, 0},
      {"add carry to zero", {Ins(VmAdd, R(0), R(1))}, 0xFFFFFFFF, 1, 0, Z},
      {"add carry", {Ins(VmAdd, R(0), R(1))}, 0xFFFFFFFF, 2, 1, C},
      {"add sign", {Ins(VmAdd, R(0), R(1))}, 0x7FFFFFFF, 1, 0x80000000, S},
      {"add byte 80+80", {Ins(VmAdd, R(0), R(1), true)}, 0x12345680, 0x80, 0x12345600, 0},
      {"sub borrow", {Ins(VmSub, R(0), R(1))}, 0, 1, 0xFFFFFFFF, C | S},
      {"sub byte borrow", {Ins(VmSub, R(0), R(1), true)}, 0x100, 1, 0x1FF, C | S},
      {"inc to zero", {Ins(VmInc, R(0))}, 0xFFFFFFFF, 0, 0, Z},
      {"inc byte ff", {Ins(VmInc, R(0), {}, true)}, 0x1FF, 0, 0x100, 0},
      {"dec to -1", {Ins(VmDec, R(0))}, 0, 0, 0xFFFFFFFF, S},
      {"xor self", {Ins(VmXor, R(0), R(0))}, 0x1234, 0, 0, Z},
      {"and", {Ins(VmAnd, R(0), R(1))}, 0xF0F0F0F0, 0x8F000000, 0x80000000, S},
      {"or", {Ins(VmOr, R(0), R(1))}, 0x10, 0x01, 0x11, 0},
      {"test stores nothing", {Ins(VmTest, R(0), R(1))}, 0x10, 0x01, 0x10, Z},
      {"not leaves flags", {Ins(VmCmp, R(0), R(0)), Ins(VmNot, R(0))}, 0, 0, 0xFFFFFFFF, Z},
      {"not byte", {Ins(VmNot, R(0), {}, true)}, 0x12345600, 0, 0x123456FF, 0},
      {"shl by 0 carries bit 0", {Ins(VmShl, R(0), R(1))}, 1, 0, 1, C},
      {"shl by 1", {Ins(VmShl, R(0), R(1))}, 0x80000001, 1, 2, C},
      {"shl by 33 is by 1", {Ins(VmShl, R(0), R(1))}, 0x40000000, 33, 0x80000000, S},
      {"shl out to zero", {Ins(VmShl, R(0), R(1))}, 0x80000000, 1, 0, C | Z},
      {"shr carry", {Ins(VmShr, R(0), R(1))}, 3, 1, 1, C},
      {"shr by 0 carries bit 31", {Ins(VmShr, R(0), R(1))}, 0x80000000, 0, 0x80000000, C | S},
      {"sar sign", {Ins(VmSar, R(0), R(1))}, 0x80000000, 4, 0xF8000000, S},
      {"sar carry unsigned", {Ins(VmSar, R(0), R(1))}, 0x80000008, 4, 0xF8000000, C | S},
      {"neg zero", {Ins(VmNeg, R(0))}, 0, 0, 0, Z},
      {"neg one", {Ins(VmNeg, R(0))}, 1, 0, 0xFFFFFFFF, C | S},
      {"neg byte", {Ins(VmNeg, R(0), {}, true)}, 0xAA05, 0, 0xAAFB, C | S},
      {"mul low bits, flags kept", {Ins(VmCmp, R(0), R(0)), Ins(VmMul, R(0), R(1))}, 0x10000, 0x10001, 0x10000, Z},
      {"div", {Ins(VmDiv, R(0), R(1))}, 7, 2, 3, 0},
      {"div by zero does nothing", {Ins(VmDiv, R(0), R(1))}, 7, 0, 7, 0},
      {"adc without carry", {Ins(VmAdc, R(0), R(1))}, 5, 6, 11, 0},
      {"adc carry in, wraps to A", {Ins(VmCmp, R(2), I(1)), Ins(VmAdc, R(0), R(1))}, 5, 0xFFFFFFFF, 5, C},
      {"adc carry in to zero", {Ins(VmCmp, R(2), I(1)), Ins(VmAdc, R(0), R(1))}, 0xFFFFFFFF, 0, 0, Z},
      {"sbb carry in", {Ins(VmCmp, R(2), I(1)), Ins(VmSbb, R(0), R(1))}, 5, 1, 3, 0},
      {"sbb carry in, equals A", {Ins(VmCmp, R(2), I(1)), Ins(VmSbb, R(0), R(1))}, 5, 0xFFFFFFFF, 5, C},
      {"sbb borrow", {Ins(VmSbb, R(0), R(1))}, 0, 1, 0xFFFFFFFF, C | S},
      {"xchg", {Ins(VmXchg, R(0), R(1))}, 1, 2, 2, 0},
      {"xchg byte", {Ins(VmXchg, R(0), R(1), true)}, 0x1101, 0x2202, 0x1102, 0},
      {"nop", {Ins(VmNop)}, 9, 0, 9, 0},
  };
  // Flags are compared whole, so any extra flag an instruction leaves set fails its case.
  for (const FlagCase& c : cases) {
    FilterInvocation inv = Make(c.program, {c.r0, c.r1});
    EXPECT_TRUE(Run(&inv)) << c.name;
    EXPECT_EQ(vm.registers[0], c.wantR0) << c.name;
    EXPECT_EQ(vm.flags, c.wantFlags) << c.name;
  }
}

TEST_F(FilterVmExec, MovzxMovsxReadOneByte) {
  uint8_t* m = vm.Memory();
  PutWord(m, 0x100, 0x12345680);
  // Memory sources give one byte, 0x80 of the word 0x12345680, zero- or sign-extended; register
  // and immediate sources use their low byte, so 0x7F01 gives 1 and 0x1FF gives 0xFF.
  FilterInvocation inv = Make({Ins(VmMovzx, R(0), A(0x100)), Ins(VmMovsx, R(1), A(0x100)),
                               Ins(VmMovsx, R(2), R(3)), Ins(VmMovzx, R(4), I(0x1FF))},
                              {0, 0, 0, 0x7F01});
  ASSERT_TRUE(Run(&inv));
  EXPECT_EQ(vm.registers[0], 0x80u);
  EXPECT_EQ(vm.registers[1], 0xFFFFFF80u);
  EXPECT_EQ(vm.registers[2], 1u);
  EXPECT_EQ(vm.registers[4], 0xFFu);
}

TEST_F(FilterVmExec, MemoryOperandsWrapAndUseSpareBytes) {
  uint8_t* m = vm.Memory();
  // [R1 + displacement] wraps at 0x40000; a word at 0x3FFFF spills into the spare bytes.
  FilterInvocation inv = Make({Ins(VmMov, M(1, 0x10), R(0)), Ins(VmMov, A(0x3FFFF), R(0)),
                               Ins(VmMov, R(2), A(0x3FFFF)), Ins(VmMov, M(1, 0x14), I(7), true)},
                              {0xA1B2C3D4, 0xFFFFFFF8});
  ASSERT_TRUE(Run(&inv));
  // R1 = 0xFFFFFFF8 plus 0x10 wraps to address 8.
  EXPECT_EQ(Word(m, 8), 0xA1B2C3D4u);
  EXPECT_EQ(m[0x3FFFF], 0xD4);
  // Bytes from 0x40000 up are the spare bytes past the 18-bit address space; the word stored at
  // 0x3FFFF puts its upper three bytes there, and reading it back returns the whole word.
  EXPECT_EQ(m[0x40000], 0xC3);
  EXPECT_EQ(m[0x40002], 0xA1);
  EXPECT_EQ(vm.registers[2], 0xA1B2C3D4u);
  EXPECT_EQ(m[0xC], 7);
  EXPECT_EQ(m[0xD], 0);  // byte mode writes one byte
}

TEST_F(FilterVmExec, StackInstructions) {
  uint8_t* m = vm.Memory();
  // The second cmp (0 against 0xFFFFFFFF) borrows and sets C instead of Z, so only popf can bring
  // Z back.
  FilterInvocation inv =
      Make({Ins(VmPush, R(0)), Ins(VmPop, R(1)), Ins(VmCmp, R(0), R(0)), Ins(VmPushf),
            Ins(VmMov, R(2), R(7)), Ins(VmCmp, R(0), I(0xFFFFFFFF)), Ins(VmPopf),
            Ins(VmPush, I(0x55)), Ins(VmPop, R(3))},
           {0x1234});
  ASSERT_TRUE(Run(&inv));
  EXPECT_EQ(vm.registers[1], 0x1234u);
  // R7 starts at 0x40000 and each push lowers it by 4; pop restores it, so pushf and the later
  // push reuse the 0x3FFFC slot.
  EXPECT_EQ(vm.registers[2], 0x3FFFCu);
  EXPECT_EQ(Word(m, 0x3FFFC), 0x55u);  // the last push went to the same slot
  EXPECT_EQ(vm.flags, Z);             // popf restored the flags of the first cmp
  EXPECT_EQ(vm.registers[3], 0x55u);
  EXPECT_EQ(vm.registers[7], 0x40000u);
}

TEST_F(FilterVmExec, PopaAfterPushaRestoresAllRegisters) {
  // pusha stores eight words from 0x40000 down to 0x3FFE0; clearing R0 and R5 and pointing R7 at
  // the block's bottom means the final values can only come from popa reading them back.
  FilterInvocation inv = Make({Ins(VmPusha), Ins(VmMov, R(0), I(0)), Ins(VmMov, R(5), I(0)),
                               Ins(VmMov, R(7), I(0x3FFE0)), Ins(VmPopa)},
                              {10, 11, 12, 13, 14, 15, 16});
  ASSERT_TRUE(Run(&inv));
  for (uint32_t k = 0; k < 7; k++) EXPECT_EQ(vm.registers[k], 10 + k) << k;
  EXPECT_EQ(vm.registers[7], 0x40000u);
  // pusha stores R0 highest: the word at 0x3FFFC is R0, at 0x3FFE0 the old R7.
  EXPECT_EQ(Word(vm.Memory(), 0x3FFFC), 10u);
  EXPECT_EQ(Word(vm.Memory(), 0x3FFE0), 0x40000u);
}

TEST_F(FilterVmExec, ConditionalJumps) {
  struct JumpCase {
    uint32_t opcode;
    uint32_t flags;
    bool taken;
  };
  // Each jump follows the unsigned meaning of its name: jbe is taken on C or Z, ja only when both
  // are clear, and S matters only to js and jns.
  const JumpCase cases[] = {
      {VmJz, Z, true},   {VmJz, 0, false},  {VmJnz, 0, true},    {VmJnz, Z, false},
      {VmJs, S, true},   {VmJs, C, false},  {VmJns, C, true},    {VmJns, S, false},
      {VmJb, C, true},   {VmJb, Z, false},  {VmJae, Z, true},    {VmJae, C, false},
      {VmJbe, Z, true},  {VmJbe, C, true},  {VmJbe, S, false},   {VmJa, S, true},
      {VmJa, Z, false},  {VmJa, C, false},
  };
  // Target 4 is the appended ret, one past the mov at index 3.
  for (const JumpCase& c : cases) {
    // popf loads the flags; a taken jump skips the mov that sets R0.
    FilterInvocation inv = Make({Ins(VmPush, R(1)), Ins(VmPopf), Ins(c.opcode, I(4)),
                                 Ins(VmMov, R(0), I(1))},
                                {0, c.flags});
    ASSERT_TRUE(Run(&inv));
    EXPECT_EQ(vm.registers[0], c.taken ? 0u : 1u) << c.opcode << " flags " << c.flags;
  }
}

TEST_F(FilterVmExec, CallAndReturn) {
  // 0: call 3; 1: inc r0; 2: jmp 6 (past the end); 3: mov r1, r7; 4: add r0, 10; 5: ret
  FilterInvocation inv = Make({Ins(VmCall, I(3)), Ins(VmInc, R(0)), Ins(VmJmp, I(100)),
                               Ins(VmMov, R(1), R(7)), Ins(VmAdd, R(0), I(10)), Ins(VmRet)});
  ASSERT_TRUE(Run(&inv));
  // call pushes return index 1; the subroutine adds 10, ret resumes at inc to give 11, and jmp 100
  // leaves the list, ending the run; R1 holds the stack pointer seen inside the call.
  EXPECT_EQ(vm.registers[0], 11u);
  EXPECT_EQ(vm.registers[1], 0x3FFFCu);
  EXPECT_EQ(Word(vm.Memory(), 0x3FFFC), 1u);  // return index
  EXPECT_EQ(vm.registers[7], 0x40000u);
}

TEST_F(FilterVmExec, TransfersPastTheEndFinishTheRun) {
  // A jump to -54 (unsigned: far above the count) ends the run; so does ret to a large index.
  FilterInvocation jump = Make({Ins(VmJmp, I(uint32_t(-54))), Ins(VmMov, R(0), I(1))});
  EXPECT_TRUE(Run(&jump));
  EXPECT_EQ(vm.registers[0], 0u);
  FilterInvocation ret = Make({Ins(VmPush, I(1000)), Ins(VmRet), Ins(VmMov, R(0), I(1))});
  EXPECT_TRUE(Run(&ret));
  EXPECT_EQ(vm.registers[0], 0u);
  EXPECT_EQ(vm.registers[7], 0x3FFFCu);  // not popped: the run ended at the check
}

TEST_F(FilterVmExec, BudgetCountsEveryInstructionAndDisablesTheProgram) {
  vm.SetStepBudget(10);
  // inc, jmp: two steps per round; the jump fails once the budget after it is <= 0.
  FilterInvocation inv = Make({Ins(VmInc, R(0)), Ins(VmJmp, I(0))});
  EXPECT_FALSE(Run(&inv));
  // Each inc/jmp round costs two steps, so a budget of 10 allows five incs before the jump fails
  // and the run returns false.
  EXPECT_EQ(vm.registers[0], 5u);
  EXPECT_EQ(inv.code->instructions[0].opcode, uint32_t(VmRet));
  // Results are still read from the global area.
  EXPECT_EQ(inv.resultOffset, 0u);
  EXPECT_EQ(inv.resultLength, 16u);
  // The shared list is disabled for later runs of the same program.
  FilterInvocation again = inv;
  again.registers[0] = 77;
  // The copy shares the same VmCode, whose first instruction is now ret, so the inc never runs and
  // R0 keeps 77.
  EXPECT_TRUE(Run(&again));
  EXPECT_EQ(vm.registers[0], 77u);
}

TEST_F(FilterVmExec, DefaultBudgetEndsAHostileLoop) {
  // No budget is set, so only the VM's own default step limit stops this endless jmp 0.
  FilterInvocation inv = Make({Ins(VmJmp, I(0))});
  EXPECT_FALSE(Run(&inv));
}

TEST_F(FilterVmExec, ImmediateOperandWritesPersistInTheProgram) {
  // xchg with an immediate stores the old R0 into the operand itself; since the copy shares the
  // VmCode, the second run swaps in 100 rather than 7.
  auto inv = Make({Ins(VmXchg, R(0), I(7))}, {100});
  ASSERT_TRUE(Run(&inv));
  EXPECT_EQ(vm.registers[0], 7u);
  FilterInvocation second = inv;
  second.registers[0] = 1;
  ASSERT_TRUE(Run(&second));
  EXPECT_EQ(vm.registers[0], 100u);
}

TEST_F(FilterVmExec, GlobalAndStaticDataLayout) {
  // User bytes pushed after the 64-byte header appear at 0x3C040, and static data follows directly
  // at 0x3C044.
  FilterInvocation inv = Make({Ins(VmMov, R(0), A(0x3C040)), Ins(VmMovzx, R(1), A(0x3C044))});
  inv.globalData.push_back(0x11);  // user data at 0x40
  inv.globalData.push_back(0x22);
  inv.globalData.push_back(0x33);
  inv.globalData.push_back(0x44);
  inv.staticData = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0x99, 0x88});
  ASSERT_TRUE(Run(&inv));
  EXPECT_EQ(vm.registers[0], 0x44332211u);
  EXPECT_EQ(vm.registers[1], 0x99u);  // static data right after the global data
  EXPECT_EQ(vm.registers[7], 0x40000u);
}

TEST_F(FilterVmExec, ResultWindowOutsideMemoryYieldsNothing) {
  struct WindowCase {
    uint32_t offset, length, wantOffset, wantLength;
  };
  // The offset is masked to 18 bits; a window ending at 0x3FFFF (0x3FF00 + 0xFF) is kept, while
  // one running past it (0x3FF00 + 0x100) is reported as offset 0, length 0.
  const WindowCase cases[] = {
      {0x100, 0x200, 0x100, 0x200},
      {0x3FF00, 0xFF, 0x3FF00, 0xFF},
      {0x3FF00, 0x100, 0, 0},
      {0x40100, 0x10, 0x100, 0x10},  // masked with 0x3FFFF
  };
  for (const WindowCase& c : cases) {
    FilterInvocation inv = Make({Ins(VmMov, A(0x3C020), I(c.offset)),
                                 Ins(VmMov, A(0x3C01C), I(c.length))});
    ASSERT_TRUE(Run(&inv));
    EXPECT_EQ(inv.resultOffset, c.wantOffset);
    EXPECT_EQ(inv.resultLength, c.wantLength);
  }
}

TEST_F(FilterVmExec, LoadMemoryClampsAndAllowsOverlap) {
  uint8_t* m = vm.Memory();
  std::vector<uint8_t> src(100, 0xAB);
  // LoadMemory stops at 0x40000: of 100 bytes at 0x3FFF0 only 16 are written, the spare bytes stay
  // zero, and a start at 0x40000 writes nothing.
  vm.LoadMemory(0x3FFF0, src.data(), 100);
  EXPECT_EQ(m[0x3FFFF], 0xAB);
  EXPECT_EQ(m[0x40000], 0);  // spare bytes untouched
  vm.LoadMemory(0x40000, src.data(), 100);
  EXPECT_EQ(m[0x40000], 0);
  for (int i = 0; i < 8; i++) m[0x1000 + i] = uint8_t(i);
  vm.LoadMemory(0, m + 0x1000, 8);
  // Source and destination overlap; bytes 0..7 moved to 2..9 give m[2] = 0 and m[9] = 7, as a
  // memmove would.
  vm.LoadMemory(2, m, 8);  // overlapping
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[9], 7);
}

}  // namespace

// The assembler's code prepares back into the instructions it was given, and runs.
#include <gtest/gtest.h>

#include <vector>

#include "decode/filter_vm.h"
#include "encode/vm_assembler.h"

namespace {

using namespace VmAsm;

// Parses the assembled bytes with a fresh FilterVm and returns the decoded instruction list, which
// is read out of program->code after parsing.
std::vector<VmInstruction> Prepare(const std::vector<uint8_t>& code, FilterProgram* program) {
  FilterVm vm;
  vm.ParseProgram(code.data(), uint32_t(code.size()), program);
  return program->code->instructions;
}

TEST(VmAssembler, EveryOpcodeAndOperandFormRoundTrips) {
  // Neighbouring values such as 15 and 16, 255 and 256, or 0xFFFF and 0x10000 are paired so that a
  // change in how an immediate's width is chosen is tried on both sides of each step.
  const VmAsmOperand forms[] = {Reg(0), Reg(7), Imm(0), Imm(15), Imm(16), Imm(255),
                                Imm(256), Imm(0xFFFF), Imm(0x10000), Imm(0xFFFFFF00),
                                Imm(0xFFFFFFFF), Mem(3), Mem(5, 1), Mem(6, 0x12345678),
                                Abs(0x3C000), Abs(0xFFFFFFF0)};
  VmAssembler as;
  struct Want {
    uint32_t opcode;
    bool byteMode;
    VmAsmOperand a, b;
  };
  // One record per emitted instruction, in emission order, so wants[i] is compared with the i-th
  // decoded instruction.
  std::vector<Want> wants;
  // One label serves every jump-type instruction; it is bound after all of them, at the final Ret.
  int label = as.NewLabel();
  for (uint32_t op = 0; op < uint32_t(kVmCodedOpcodes); op++) {
    uint8_t desc = kVmOpcodeTable[op];
    // The test reads the table entry's low two bits as the operand count, its 4 bit as permission
    // for byte mode, and its 0x18 bits on a one-operand opcode as marking a jump target.
    uint32_t operands = desc & 3;
    bool target = operands == 1 && (desc & 0x18);
    for (const VmAsmOperand& f : forms) {
      for (bool byteMode : {false, true}) {
        if (byteMode && !(desc & 4)) continue;
        VmAsmOperand a = operands >= 1 ? f : VmAsmOperand();
        // A jump target cannot be a plain immediate (RejectsWhatCannotBeCoded shows Finish failing
        // on one), so immediate forms become the label for those opcodes.
        if (target && f.kind == VmAsmOperand::Immediate) a = Label(label);
        // The second operand is always the same memory form, so only the first operand varies
        // across forms.
        VmAsmOperand b = operands == 2 ? Mem(2, 9) : VmAsmOperand();
        // Byte-mode immediates keep only their low 8 bits: 0xFFFF becomes 0xFF and 256 becomes 0,
        // and the expectation records the reduced value.
        if (byteMode && a.kind == VmAsmOperand::Immediate) a.value &= 0xFF;
        as.Emit(VmOpcode(op), a, b, byteMode);
        wants.push_back({op, byteMode, a, b});
        // An opcode without operands is emitted once, in word mode only, not once per form.
        if (operands == 0) break;
      }
      if (operands == 0) break;
    }
  }
  as.Bind(label);
  as.Emit(VmRet);
  std::vector<uint8_t> code;
  // Finish fails on an unbound label or an instruction it cannot code, so a failure here stops the
  // test before parsing.
  ASSERT_TRUE(as.Finish(&code));
  FilterProgram program;
  auto list = Prepare(code, &program);
  // Guards the read of list[wants.size()] below, the instruction at the bound label.
  ASSERT_GE(list.size(), wants.size() + 2);
  auto same = [&](const VmOperand& got, const VmAsmOperand& want, size_t i) {
    switch (want.kind) {
      case VmAsmOperand::None:
        EXPECT_EQ(got.kind, VmOperandKind::None) << i;
        break;
      case VmAsmOperand::Register:
        EXPECT_EQ(got.kind, VmOperandKind::Register) << i;
        EXPECT_EQ(got.value, want.value) << i;
        break;
      case VmAsmOperand::Immediate:
        EXPECT_EQ(got.kind, VmOperandKind::Immediate) << i;
        EXPECT_EQ(got.value, want.value) << i;
        break;
      case VmAsmOperand::LabelRef:
        EXPECT_EQ(got.kind, VmOperandKind::Immediate) << i;
        // The label was bound after every wanted instruction, so its target is instruction index
        // wants.size(), where the Ret sits.
        EXPECT_EQ(got.value, uint32_t(wants.size())) << i;
        break;
      case VmAsmOperand::MemoryRegister:
        EXPECT_EQ(got.kind, VmOperandKind::Memory) << i;
        EXPECT_TRUE(got.baseRegister) << i;
        EXPECT_EQ(got.value, want.value) << i;
        EXPECT_EQ(got.displacement, want.displacement) << i;
        break;
      case VmAsmOperand::MemoryAbsolute:
        EXPECT_EQ(got.kind, VmOperandKind::Memory) << i;
        EXPECT_FALSE(got.baseRegister) << i;
        EXPECT_EQ(got.displacement, want.value) << i;
        break;
    }
  };
  for (size_t i = 0; i < wants.size(); i++) {
    EXPECT_EQ(list[i].opcode, wants[i].opcode) << i;
    EXPECT_EQ(list[i].byteMode, wants[i].byteMode) << i;
    same(list[i].op1, wants[i].a, i);
    same(list[i].op2, wants[i].b, i);
  }
  EXPECT_EQ(list[wants.size()].opcode, uint32_t(VmRet));
}

TEST(VmAssembler, PaddingEndsTheCodeOnAByte) {
  // Programs of every bit length modulo 8: nothing after the last instruction but no-ops.
  for (int n = 0; n < 8; n++) {
    VmAssembler as;
    // Nine bits per increment leave 9n mod 8 = n mod 8 bits in the last byte; n = 3 gives 27 bits
    // and 5 left to fill, so n from 0 to 7 meets each remainder once.
    for (int i = 0; i < n; i++) as.Emit(VmInc, Reg(uint32_t(i)));  // 9 bits each
    std::vector<uint8_t> code;
    ASSERT_TRUE(as.Finish(&code));
    FilterProgram program;
    auto list = Prepare(code, &program);
    for (int i = 0; i < n; i++) ASSERT_EQ(list[i].opcode, uint32_t(VmInc)) << n;
    // The last decoded entry is left out; every other entry past the increments must be a no-op or
    // a register moved onto itself.
    for (size_t i = n; i + 1 < list.size(); i++) {
      bool harmless = list[i].opcode == VmNop ||
                      (list[i].opcode == VmMov && list[i].op1.kind == VmOperandKind::Register &&
                       list[i].op2.kind == VmOperandKind::Register &&
                       list[i].op1.value == list[i].op2.value);
      EXPECT_TRUE(harmless) << n << " at " << i;
    }
    // Padding may add at most five decoded entries beyond the n increments.
    EXPECT_LE(list.size(), size_t(n) + 5);
  }
}

TEST(VmAssembler, RejectsWhatCannotBeCoded) {
  std::vector<uint8_t> code;
  // Each case gets its own assembler: a jump to a label never bound, a conditional jump given a
  // plain immediate, VmBuiltin, and VmRet given an operand; Finish must return false for each.
  VmAssembler unbound;
  unbound.Emit(VmJmp, Label(unbound.NewLabel()));
  EXPECT_FALSE(unbound.Finish(&code));
  VmAssembler plainTarget;
  plainTarget.Emit(VmJz, Imm(3));
  EXPECT_FALSE(plainTarget.Finish(&code));
  VmAssembler builtin;
  builtin.Emit(VmBuiltin);
  EXPECT_FALSE(builtin.Finish(&code));
  VmAssembler extra;
  extra.Emit(VmRet, Reg(1));
  EXPECT_FALSE(extra.Finish(&code));
}

TEST(VmAssembler, StaticDataAndAProgramThatRuns) {
  // Sums the static bytes (placed after the global area) into the result length.
  VmAssembler as;
  // The five static bytes sum to 1+2+3+4+250 = 260, the result length expected at the end.
  as.SetStaticData({1, 2, 3, 4, 250});
  int loop = as.NewLabel();
  as.Emit(VmMov, Reg(0), Imm(0));
  // r1 walks the static bytes from 0x3C040; the loop stops when r1 reaches 0x3C045, five bytes
  // later.
  as.Emit(VmMov, Reg(1), Imm(0x3C040));
  as.Bind(loop);
  // Each pass zero-extends the byte at [r1] into r2 and adds it to r0.
  as.Emit(VmMovzx, Reg(2), Mem(1));
  as.Emit(VmAdd, Reg(0), Reg(2));
  as.Emit(VmInc, Reg(1));
  as.Emit(VmCmp, Reg(1), Imm(0x3C045));
  as.Emit(VmJb, Label(loop));
  // The sum is stored at absolute 0x3C01C, which the check on inv.resultLength reads back as 260.
  as.Emit(VmMov, Abs(0x3C01C), Reg(0));
  std::vector<uint8_t> code;
  ASSERT_TRUE(as.Finish(&code));

  FilterVm vm;
  // Running needs Init, which the parse-only Prepare helper never calls.
  ASSERT_TRUE(vm.Init());
  FilterProgram program;
  vm.ParseProgram(code.data(), uint32_t(code.size()), &program);
  EXPECT_EQ(program.staticData, (std::vector<uint8_t>{1, 2, 3, 4, 250}));
  FilterInvocation inv;
  inv.code = program.code;
  inv.staticData = std::make_shared<const std::vector<uint8_t>>(program.staticData);
  // The invocation gets a zeroed 64-byte global area.
  inv.globalData.assign(64, 0);
  ASSERT_TRUE(vm.RunInvocation(&inv));
  EXPECT_EQ(inv.resultLength, 260u);
  EXPECT_EQ(inv.resultOffset, 0u);
}

}  // namespace

// A small assembler for the filter machine: collects instructions with symbolic labels and
// encodes them as program code (check byte, optional static data, instructions, padding) that
// FilterVm::ParseProgram prepares back into the same instruction list.
//
//   VmAssembler as;
//   int loop = as.NewLabel();
//   as.Bind(loop);
//   as.Emit(VmInc, VmAsm::Reg(0));
//   as.Emit(VmCmp, VmAsm::Reg(0), VmAsm::Imm(10));
//   as.Emit(VmJb, VmAsm::Label(loop));
//   std::vector<uint8_t> code;
//   as.Finish(&code);
#pragma once
#include <cstdint>
#include <vector>

#include "decode/filter_vm.h"

struct VmAsmOperand {
  enum Kind : uint8_t { None, Register, Immediate, MemoryRegister, MemoryAbsolute, LabelRef };
  Kind kind = None;
  uint32_t value = 0;         // register number, constant, absolute address or label id
  uint32_t displacement = 0;  // MemoryRegister
};

namespace VmAsm {
inline VmAsmOperand Reg(uint32_t r) { return {VmAsmOperand::Register, r & 7, 0}; }
inline VmAsmOperand Imm(uint32_t v) { return {VmAsmOperand::Immediate, v, 0}; }
// [Rr + displacement]
inline VmAsmOperand Mem(uint32_t r, uint32_t displacement = 0) {
  return {VmAsmOperand::MemoryRegister, r & 7, displacement};
}
// [address]
inline VmAsmOperand Abs(uint32_t address) { return {VmAsmOperand::MemoryAbsolute, address, 0}; }
// The instruction index a label is bound to (jumps and call).
inline VmAsmOperand Label(int id) { return {VmAsmOperand::LabelRef, uint32_t(id), 0}; }
}  // namespace VmAsm

class VmAssembler {
 public:
  int NewLabel();
  // Binds the label to the index of the next emitted instruction.
  void Bind(int label);
  void Emit(VmOpcode opcode, VmAsmOperand a = {}, VmAsmOperand b = {}, bool byteMode = false);
  void SetStaticData(const std::vector<uint8_t>& data) { staticData = data; }
  // Number of instructions emitted so far.
  uint32_t Count() const { return uint32_t(items.size()); }

  // Encodes the program. False for an unbound label, an operand form the opcode cannot take, or
  // an opcode that cannot be coded. The code always ends on a byte boundary (padded with
  // instructions that change nothing) so that nothing is decoded past its end.
  bool Finish(std::vector<uint8_t>* code) const;

 private:
  struct Item {
    VmOpcode opcode;
    bool byteMode;
    VmAsmOperand a, b;
  };
  std::vector<Item> items;
  std::vector<int32_t> labels;  // bound index or -1
  std::vector<uint8_t> staticData;
};

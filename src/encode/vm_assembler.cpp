/*
 * Finish walks the recorded instructions once. For each one it writes the opcode, an optional
 * byte-mode bit and the operands through an MSB-first bit writer. It then pads to a byte boundary
 * and stores the XOR of the following bytes in byte 0. Labels are instruction indices: Bind
 * records items.size(), and a label operand is written as that index plus kTargetBias. Every label
 * used must therefore be bound before Finish. The operand rules come from each opcode's
 * kVmOpcodeTable entry.
 */
#include "encode/vm_assembler.h"

namespace {

// MSB-first bit output.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>* out) : bytes(out) {}
  // Writes the low `count` bits of value, highest first. A zeroed byte is appended whenever the
  // bit count reaches a byte boundary.
  void Put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      if (bitCount % 8 == 0) bytes->push_back(0);
      if ((value >> i) & 1) bytes->back() |= uint8_t(0x80 >> (bitCount % 8));
      bitCount++;
    }
  }
  // The variable-length number, in its shortest form.
  void PutNumber(uint32_t v) {
    // Two selector bits are followed by 4, 8, 16 or 32 bits. For example, 300 gets selector 2 and
    // 16 bits, 18 bits in all.
    if (v < 16) {
      Put(0, 2), Put(v, 4);
    } else if (v < 256) {
      Put(1, 2), Put(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      Put(1, 2), Put(0, 4), Put(v & 0xFF, 8);
    } else if (v < 0x10000) {
      Put(2, 2), Put(v, 16);
    } else {
      Put(3, 2), Put(v >> 16, 16), Put(v & 0xFFFF, 16);
    }
  }
  uint64_t Bits() const { return bitCount; }

 private:
  std::vector<uint8_t>* bytes;
  uint64_t bitCount = 0;
};

constexpr uint32_t kTargetBias = 256;  // an immediate target >= 256 is an absolute index + 256

void PutOpcode(CodeWriter* w, uint32_t opcode) {
  // Opcodes below 8 take 4 bits. Others take 6 bits as opcode + 24, so opcode 9 is written as 33.
  if (opcode < 8) w->Put(opcode, 4);
  else w->Put(opcode + 24, 6);
}

}  // namespace

int VmAssembler::NewLabel() {
  labels.push_back(-1);
  return int(labels.size()) - 1;
}

void VmAssembler::Bind(int label) {
  if (label >= 0 && label < int(labels.size())) labels[label] = int32_t(items.size());
}

void VmAssembler::Emit(VmOpcode opcode, VmAsmOperand a, VmAsmOperand b, bool byteMode) {
  items.push_back({opcode, byteMode, a, b});
}

bool VmAssembler::Finish(std::vector<uint8_t>* code) const {
  code->clear();
  CodeWriter w(code);
  w.Put(0, 8);  // check byte, filled in last
  if (!staticData.empty()) {
    w.Put(1, 1);
    // The size is stored minus one because this branch runs only when there is at least one byte.
    w.PutNumber(uint32_t(staticData.size() - 1));
    for (uint8_t byte : staticData) w.Put(byte, 8);
  } else {
    w.Put(0, 1);
  }

  auto putOperand = [&](const VmAsmOperand& op, bool byteMode, bool target) -> bool {
    switch (op.kind) {
      case VmAsmOperand::Register:
        w.Put(8 | op.value, 4);
        return true;
      case VmAsmOperand::Immediate:
        if (target) return false;  // a plain constant here would be taken as a relative target
        w.Put(0, 2);
        if (byteMode) w.Put(op.value & 0xFF, 8);
        else w.PutNumber(op.value);
        return true;
      case VmAsmOperand::LabelRef: {
        // A label is accepted only as a jump or call target and only once bound. Its index is
        // written biased, so index 5 goes out as 261.
        if (!target || op.value >= labels.size() || labels[op.value] < 0) return false;
        w.Put(0, 2);
        w.PutNumber(uint32_t(labels[op.value]) + kTargetBias);
        return true;
      }
      case VmAsmOperand::MemoryRegister:
        if (op.displacement == 0) {
          w.Put(0x10 | op.value, 6);  // 01 0 rrr
        } else {
          w.Put(0x30 | op.value, 7);  // 01 1 0 rrr
          w.PutNumber(op.displacement);
        }
        return true;
      case VmAsmOperand::MemoryAbsolute:
        w.Put(0x7, 4);  // 01 1 1
        w.PutNumber(op.value);
        return true;
      default:
        return false;
    }
  };

  for (const Item& item : items) {
    // Rejects opcodes past the coded range before they index kVmOpcodeTable.
    if (item.opcode >= uint32_t(kVmCodedOpcodes)) return false;
    uint8_t desc = kVmOpcodeTable[item.opcode];
    // The low 2 bits give the operand count. Bit 2 says a byte-mode bit follows the opcode. Bits
    // 3-4 mark a single operand as a target.
    uint32_t operands = desc & 3;
    bool hasByteMode = (desc & 0x04) != 0;
    bool byteMode = hasByteMode && item.byteMode;
    bool target = operands == 1 && (desc & 0x18) != 0;
    PutOpcode(&w, item.opcode);
    if (hasByteMode) w.Put(byteMode ? 1 : 0, 1);
    if (operands >= 1 && !putOperand(item.a, byteMode, target)) return false;
    if (operands == 2 && !putOperand(item.b, byteMode, false)) return false;
    // Any operand beyond the opcode's count must be left empty.
    if (operands < 2 && item.b.kind != VmAsmOperand::None) return false;
    if (operands < 1 && item.a.kind != VmAsmOperand::None) return false;
  }

  // Pad to a byte boundary with "mov r0, r0" in byte mode (13 bits) and opcode 39 (6 bits):
  // together they reach every residue modulo 8.
  uint32_t missing = uint32_t((8 - w.Bits() % 8) % 8);
  if (missing != 0) {
    static const uint8_t kNops[8] = {0, 2, 3, 1, 2, 0, 1, 3};  // 6-bit no-ops
    static const bool kMov[8] = {false, true, false, true, false, true, false, true};
    if (kMov[missing]) {
      PutOpcode(&w, VmMov);
      // Byte mode on, then the register field 1000 twice, naming r0 as both operands.
      w.Put(1, 1);
      w.Put(8, 4);
      w.Put(8, 4);
    }
    for (int i = 0; i < kNops[missing]; i++) PutOpcode(&w, VmNop);
  }
  if (w.Bits() % 8 != 0) return false;

  uint8_t check = 0;
  // Computed after padding so that the pad bits are covered. Byte 0 is excluded because it holds
  // the result.
  for (size_t i = 1; i < code->size(); i++) check ^= (*code)[i];
  (*code)[0] = check;
  return true;
}

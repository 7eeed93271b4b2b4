/*
 * Prepares filter program code into instruction lists and runs them on a byte-addressed machine.
 * ParseProgram checks the code's XOR check byte and either substitutes a single builtin
 * instruction for a recognised standard filter or decodes the bit stream through CodeReader and
 * DecodeOperand into VmInstruction records, always ending the list with ret. RunInvocation loads
 * registers and the global area, then Execute interprets the list. Execute turns each operand into
 * a Location, performs the opcode and counts steps against the budget. Init must succeed before
 * any run: RunInvocation refuses to run without memory.
 */
#include "decode/filter_vm.h"
#include "decode/byte_order.h"
#include "decode/filter_number.h"
#include "decode/lz_format.h"

#include <cstring>
#include <new>

using namespace LzFormat;

// Descriptor byte per coded opcode 0..39, read only through the masks below.
const uint8_t kVmOpcodeTable[kVmCodedOpcodes] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46,  //  0..9
    0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01,  // 10..19
    0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00,  // 20..29
    0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00,  // 30..39
};

namespace {

// Masks for the descriptor bits that ParseProgram tests: the operand count, a following byte-mode
// bit, and jump or call targets that need ConvertTarget.
constexpr uint8_t kOperandCountMask = 0x03;
constexpr uint8_t kHasByteMode = 0x04;
constexpr uint8_t kJumpTarget = 0x08;
constexpr uint8_t kCallTarget = 0x10;

// MSB-first bit input over a copy of the program code. Reads beyond the copied bytes answer
// zero bits, so a last instruction that spills past the code never leaves the buffer.
class CodeReader {
 public:
  // Only the first kCodeBufferSize bytes are copied, so Length() and hence the parse loop stop
  // there even for a longer code.
  CodeReader(const uint8_t* code, uint32_t size) : length(size) {
    if (length > FilterVm::kCodeBufferSize) length = FilterVm::kCodeBufferSize;
    std::memcpy(buffer, code, length);
  }

  // Assembles 24 bits from the current byte on and shifts out the bitOffset bits already used;
  // bitOffset stays in 0..7, so the shift is at least 1.
  uint32_t Peek16() const {
    uint32_t value = (ByteAt(position) << 16) | (ByteAt(position + 1) << 8) | ByteAt(position + 2);
    return (value >> (8 - bitOffset)) & 0xFFFF;
  }
  void Skip(uint32_t count) {
    bitOffset += count;
    position += bitOffset >> 3;
    bitOffset &= 7;
  }
  uint32_t ReadBits(uint32_t count) {
    uint32_t value = Peek16() >> (16 - count);
    Skip(count);
    return value;
  }
  // The variable-length number of filter records and programs.
  uint32_t ReadNumber() { return ReadFilterNumberFrom(*this); }
  uint32_t Position() const { return position; }
  uint32_t Length() const { return length; }

 private:
  uint32_t ByteAt(uint32_t index) const { return index < length ? buffer[index] : 0; }

  uint8_t buffer[FilterVm::kCodeBufferSize];
  uint32_t length;
  uint32_t position = 0;
  uint32_t bitOffset = 0;
};

// Operand prefixes: 1rrr register; 00 immediate (8 bits in byte mode, else a filter number);
// 010rrr [register]; 0110rrr plus number [register + displacement]; 0111 plus number [absolute
// displacement].
void DecodeOperand(CodeReader* reader, bool byteMode, VmOperand* op) {
  uint32_t data = reader->Peek16();
  if (data & 0x8000) {
    op->kind = VmOperandKind::Register;
    op->value = (data >> 12) & 7;
    reader->Skip(4);
  } else if ((data & 0xC000) == 0) {
    op->kind = VmOperandKind::Immediate;
    if (byteMode) {
      op->value = (data >> 6) & 0xFF;
      reader->Skip(10);
    } else {
      reader->Skip(2);
      op->value = reader->ReadNumber();
    }
  } else {
    op->kind = VmOperandKind::Memory;
    // The third bit separates a plain register base (6 bits in all) from forms that carry a
    // displacement number.
    if ((data & 0x2000) == 0) {
      op->baseRegister = true;
      op->value = (data >> 10) & 7;
      op->displacement = 0;
      reader->Skip(6);
    } else if ((data & 0x1000) == 0) {
      op->baseRegister = true;
      op->value = (data >> 9) & 7;
      reader->Skip(7);
      op->displacement = reader->ReadNumber();
    } else {
      op->baseRegister = false;
      op->value = 0;
      reader->Skip(4);
      op->displacement = reader->ReadNumber();
    }
  }
}

// Coded targets become instruction indices. 256 and above are absolute: 300 gives 44. Below that
// they are relative to the current index: at index 5, 20 gives 12 + 5 = 17; 140 gives 140 - 264 =
// -124, a backward jump; 10 gives -6 + 5 = -1, which wraps to 0xFFFFFFFF. Values with the top bit
// set compare as negative and only get the index added.
uint32_t ConvertTarget(uint32_t value, uint32_t index) {
  int32_t v = static_cast<int32_t>(value);
  if (v >= 256) return value - 256;
  if (v >= 136) value -= 264;
  else if (v >= 16) value -= 8;
  else if (v >= 8) value -= 16;
  return value + index;
}


// A resolved operand: either a 32-bit word (register or the operand's own value field) or a
// byte address inside machine memory.
struct Location {
  // Exactly one of the two pointers is non-null.
  uint32_t* word;
  uint8_t* bytes;

  // Byte mode reads only the low byte of a word or the single byte at the address; word mode reads
  // 32 bits through LoadWord.
  uint32_t Get(bool byteMode) const {
    if (word) return byteMode ? (*word & 0xFF) : *word;
    return byteMode ? bytes[0] : LoadWord(bytes);
  }
  void Set(bool byteMode, uint32_t value) const {
    if (word) {
      *word = byteMode ? ((*word & 0xFFFFFF00u) | (value & 0xFF)) : value;
    } else if (byteMode) {
      bytes[0] = uint8_t(value);
    } else {
      StoreWord(bytes, value);
    }
  }
};

// Flags for logic and increment results: ZeroFlag when zero, otherwise only the sign bit, so the
// carry flag is always cleared.
inline uint32_t ResultFlags(uint32_t r) {
  return r == 0 ? FilterVm::ZeroFlag : (r & FilterVm::SignFlag);
}

}  // namespace

FilterVm::FilterVm() = default;

FilterVm::~FilterVm() { delete[] memory; }

// Repeated calls reuse the existing block, so memory keeps whatever earlier runs wrote.
bool FilterVm::Init() {
  if (memory) return true;
  memory = new (std::nothrow) uint8_t[FilterMemorySize + kSpareBytes];
  if (!memory) return false;
  // Zero once so that a program reading memory it never wrote sees the same bytes every time.
  std::memset(memory, 0, FilterMemorySize + kSpareBytes);
  return true;
}

// The count is clamped to the memory end: offset 0x3FFF0 with length 100 copies 16 bytes.
void FilterVm::LoadMemory(uint32_t offset, const uint8_t* source, uint32_t length) {
  if (!memory || offset >= FilterMemorySize) return;
  uint32_t count = FilterMemorySize - offset;
  if (length < count) count = length;
  // A source that already is that memory location needs no copy.
  if (count == 0 || source == memory + offset) return;
  std::memmove(memory + offset, source, count);
}

void FilterVm::ParseProgram(const uint8_t* code, uint32_t codeSize, FilterProgram* program) {
  auto prepared = std::make_shared<VmCode>();
  std::vector<VmInstruction>& list = prepared->instructions;
  program->staticData.clear();

  // The first byte must equal the XOR of all the bytes after it; a one-byte code needs a zero
  // first byte.
  uint8_t check = 0;
  for (uint32_t i = 1; i < codeSize; i++) check ^= code[i];

  // A failed check falls through to the appended ret alone, so such a program runs as an empty
  // one.
  if (codeSize > 0 && code[0] == check) {
    StandardFilterKind kind = RecognizeStandardFilter(code, codeSize);
    if (kind != StandardFilterNone) {
      VmInstruction builtin;
      builtin.opcode = VmBuiltin;
      builtin.op1.value = kind;
      list.push_back(builtin);
    } else {
      // The reader is large; keep it off the stack.
      std::unique_ptr<CodeReader> reader(new CodeReader(code, codeSize));
      const uint32_t end = reader->Length();
      // Skips the check byte, which was already verified above.
      reader->Skip(8);
      // A set flag bit means static data follows: a number n, then n + 1 bytes, stopping early at
      // the end of the code.
      if (reader->ReadBits(1)) {
        uint32_t count = reader->ReadNumber() + 1;
        for (uint32_t n = 0; n < count && reader->Position() < end; n++) {
          program->staticData.push_back(uint8_t(reader->ReadBits(8)));
        }
      }
      while (reader->Position() < end) {
        VmInstruction ins;
        uint32_t data = reader->Peek16();
        // A clear top bit gives a 4-bit opcode 0..7.
        if ((data & 0x8000) == 0) {
          ins.opcode = data >> 12;
          reader->Skip(4);
        } else {
          // A set top bit gives a 6-bit code 32..63, mapped to 8..39: binary 100000 is 32 - 24 =
          // 8, VmJmp.
          ins.opcode = (data >> 10) - 24;
          reader->Skip(6);
        }
        uint8_t desc = kVmOpcodeTable[ins.opcode];
        ins.byteMode = (desc & kHasByteMode) ? reader->ReadBits(1) != 0 : false;
        uint32_t operands = desc & kOperandCountMask;
        if (operands >= 1) DecodeOperand(reader.get(), ins.byteMode, &ins.op1);
        if (operands == 2) DecodeOperand(reader.get(), ins.byteMode, &ins.op2);
        // Only immediate targets are converted, at parse time; register or memory targets are used
        // as absolute indices when run.
        if (operands == 1 && ins.op1.kind == VmOperandKind::Immediate &&
            (desc & (kJumpTarget | kCallTarget))) {
          ins.op1.value = ConvertTarget(ins.op1.value, uint32_t(list.size()));
        }
        list.push_back(ins);
      }
    }
  }
  // This terminating ret makes Execute stop at the end of the list, including for a program whose
  // check byte failed.
  VmInstruction ret;
  ret.opcode = VmRet;
  list.push_back(ret);
  program->code = std::move(prepared);
}

bool FilterVm::RunInvocation(FilterInvocation* invocation) {
  if (!memory) return false;
  // R7 is not taken from the invocation; it is set to the stack top below.
  for (int i = 0; i < 7; i++) registers[i] = invocation->registers[i];

  uint32_t globalLength = uint32_t(invocation->globalData.size());
  if (globalLength > FilterGlobalAreaSize) globalLength = FilterGlobalAreaSize;
  if (globalLength) std::memcpy(memory + FilterGlobalAddress, invocation->globalData.data(), globalLength);
  uint32_t staticLength = invocation->staticData ? uint32_t(invocation->staticData->size()) : 0;
  // Static data goes right after the global data and is cut to fit what is left of the global
  // area.
  if (staticLength > FilterGlobalAreaSize - globalLength) staticLength = FilterGlobalAreaSize - globalLength;
  if (staticLength) {
    std::memcpy(memory + FilterGlobalAddress + globalLength, invocation->staticData->data(), staticLength);
  }

  // The stack starts empty at the top of memory, so a ret executed while R7 is still there ends
  // the run.
  registers[7] = FilterMemorySize;
  flags = 0;

  bool ok = true;
  // An empty instruction list is not run and still counts as success.
  if (invocation->code && !invocation->code->instructions.empty()) {
    ok = Execute(invocation->code.get());
    if (!ok) invocation->code->instructions[0] = VmInstruction();  // disabled: a lone ret
  }

  // Results are read even after a failed run, from whatever the program left in those words.
  uint32_t length = LoadWord(memory + FilterResultLengthAddress) & FilterMemoryMask;
  uint32_t offset = LoadWord(memory + FilterResultOffsetAddress) & FilterMemoryMask;
  // A window reaching the memory end is rejected too: offset 0x3FF00 with length 0x100 sums to
  // 0x40000 and gives both 0.
  if (offset + length >= FilterMemorySize) offset = length = 0;
  invocation->resultOffset = offset;
  invocation->resultLength = length;
  return ok;
}

bool FilterVm::Execute(VmCode* code) {
  VmInstruction* program = code->instructions.data();
  const uint32_t count = uint32_t(code->instructions.size());
  // The budget is counted per executed instruction but checked only before a jump or a return is
  // taken, so straight-line code always runs to its end.
  int64_t budget = stepBudget;
  uint32_t* R = registers;
  uint8_t* mem = memory;
  uint32_t ip = 0;

  // Immediate and None operands resolve to their own value field, so writes to them persist in the
  // prepared program.
  auto resolve = [R, mem](VmOperand& op) -> Location {
    switch (op.kind) {
      case VmOperandKind::Register:
        return {&R[op.value & 7], nullptr};
      case VmOperandKind::Memory: {
        uint32_t base = op.baseRegister ? R[op.value & 7] : op.value;
        return {nullptr, mem + ((base + op.displacement) & FilterMemoryMask)};
      }
      default:
        return {&op.value, nullptr};
    }
  };
  auto word = [mem](uint32_t address) -> uint8_t* { return mem + (address & FilterMemoryMask); };

  for (;;) {
    // Both operands are resolved for every instruction, even when the opcode uses none.
    VmInstruction& ins = program[ip];
    const Location a = resolve(ins.op1);
    const Location b = resolve(ins.op2);
    const bool bm = ins.byteMode;
    budget--;
    uint32_t target = 0;
    bool transfer = false;

    switch (ins.opcode) {
      case VmMov:
        a.Set(bm, b.Get(bm));
        break;
      case VmCmp:
      case VmSub: {
        uint32_t x = a.Get(bm);
        uint32_t r = x - b.Get(bm);
        // Carry is a borrow: the wrapped difference exceeds x exactly when y > x. Flags use the
        // full 32-bit result even in byte mode.
        flags = r == 0 ? ZeroFlag : ((r > x ? CarryFlag : 0) | (r & SignFlag));
        if (ins.opcode == VmSub) a.Set(bm, r);
        break;
      }
      case VmAdd: {
        uint32_t x = a.Get(bm);
        uint32_t r = x + b.Get(bm);
        // Carry is set when the 32-bit sum wrapped below x.
        flags = r == 0 ? ZeroFlag : ((r < x ? CarryFlag : 0) | (r & SignFlag));
        a.Set(bm, r);
        break;
      }
      case VmJz:
        // Targets are read as full words, regardless of byte mode.
        if (flags & ZeroFlag) transfer = true, target = a.Get(false);
        break;
      case VmJnz:
        if (!(flags & ZeroFlag)) transfer = true, target = a.Get(false);
        break;
      case VmInc:
      case VmDec: {
        // Adding 0xFFFFFFFF subtracts one modulo 2^32.
        uint32_t r = a.Get(bm) + (ins.opcode == VmInc ? 1u : 0xFFFFFFFFu);
        flags = ResultFlags(r);
        a.Set(bm, r);
        break;
      }
      case VmJmp:
        transfer = true, target = a.Get(false);
        break;
      case VmXor:
      case VmAnd:
      case VmOr:
      case VmTest: {
        uint32_t x = a.Get(bm), y = b.Get(bm);
        uint32_t r = ins.opcode == VmXor ? (x ^ y) : ins.opcode == VmOr ? (x | y) : (x & y);
        flags = ResultFlags(r);
        if (ins.opcode != VmTest) a.Set(bm, r);
        break;
      }
      case VmJs:
        if (flags & SignFlag) transfer = true, target = a.Get(false);
        break;
      case VmJns:
        if (!(flags & SignFlag)) transfer = true, target = a.Get(false);
        break;
      case VmJb:
        if (flags & CarryFlag) transfer = true, target = a.Get(false);
        break;
      case VmJbe:
        if (flags & (CarryFlag | ZeroFlag)) transfer = true, target = a.Get(false);
        break;
      case VmJa:
        if (!(flags & (CarryFlag | ZeroFlag))) transfer = true, target = a.Get(false);
        break;
      case VmJae:
        if (!(flags & CarryFlag)) transfer = true, target = a.Get(false);
        break;
      // Push, call, pushf and pusha store through word(), so stack addresses wrap modulo the
      // memory size.
      case VmPush:
        R[7] -= 4;
        StoreWord(word(R[7]), a.Get(false));
        break;
      case VmPop:
        a.Set(false, LoadWord(word(R[7])));
        R[7] += 4;
        break;
      case VmCall:
        R[7] -= 4;
        StoreWord(word(R[7]), ip + 1);
        transfer = true, target = a.Get(false);
        break;
      case VmRet:
        // A ret on an empty stack ends the run successfully.
        if (R[7] >= FilterMemorySize) return true;
        target = LoadWord(word(R[7]));
        // A return address outside the list also ends the run successfully, as do out-of-range
        // jump targets below.
        if (target >= count) return true;
        if (budget <= 0) return false;
        R[7] += 4;
        ip = target;
        continue;
      case VmNot:
        a.Set(bm, ~a.Get(bm));
        break;
      case VmShl:
      case VmShr:
      case VmSar: {
        uint32_t x = a.Get(bm), n = b.Get(bm);
        uint32_t r, carry;
        if (ins.opcode == VmShl) {
          r = x << (n & 31);
          // Carry is the last bit shifted out: with n = 1 it is bit 31 of x for shl and bit 0 for
          // shr and sar. Counts are taken modulo 32, so n = 0 reads bit 31 for shl and bit 31 for
          // the right shifts too.
          carry = (x << ((n - 1) & 31)) >> 31;
        } else {
          r = ins.opcode == VmShr ? (x >> (n & 31))
                                  : uint32_t(static_cast<int32_t>(x) >> (n & 31));
          carry = (x >> ((n - 1) & 31)) & 1;
        }
        flags = carry | ResultFlags(r);
        a.Set(bm, r);
        break;
      }
      case VmNeg: {
        uint32_t r = 0u - a.Get(bm);
        // Carry is set for any nonzero result, that is, whenever the operand was nonzero.
        flags = r == 0 ? ZeroFlag : (CarryFlag | (r & SignFlag));
        a.Set(bm, r);
        break;
      }
      case VmPusha:
        // Stores R0 at R7-4 down to R7 itself at R7-32, then moves R7 to that lowest slot.
        for (uint32_t k = 0; k < 8; k++) StoreWord(word(R[7] - 4 * (k + 1)), R[k]);
        R[7] -= 32;
        break;
      case VmPopa: {
        uint32_t base = R[7];
        // Reads from the lowest slot upward into R7 down to R0, so R7 receives its value from
        // before pusha and all eight registers return to their pushed values.
        for (uint32_t k = 0; k < 8; k++) R[7 - k] = LoadWord(word(base + 4 * k));
        break;
      }
      case VmPushf:
        R[7] -= 4;
        StoreWord(word(R[7]), flags);
        break;
      case VmPopf:
        flags = LoadWord(word(R[7]));
        R[7] += 4;
        break;
      case VmMovzx:
        a.Set(false, b.Get(true));
        break;
      case VmMovsx:
        // Sign-extends the source's low byte: 0x80 becomes 0xFFFFFF80.
        a.Set(false, uint32_t(int32_t(int8_t(b.Get(true)))));
        break;
      case VmXchg: {
        uint32_t x = a.Get(bm);
        a.Set(bm, b.Get(bm));
        b.Set(bm, x);
        break;
      }
      case VmMul:
        a.Set(bm, a.Get(bm) * b.Get(bm));
        break;
      case VmDiv: {
        uint32_t y = b.Get(bm);
        // Division by zero leaves the destination unchanged and touches no flags; mul and div
        // never set flags.
        if (y != 0) a.Set(bm, a.Get(bm) / y);
        break;
      }
      case VmAdc:
      case VmSbb: {
        uint32_t c = flags & CarryFlag;
        uint32_t x = a.Get(bm), y = b.Get(bm);
        uint32_t r;
        bool carry;
        if (ins.opcode == VmAdc) {
          r = x + y + c;
          // With a carry in, r == x means y was 0xFFFFFFFF and the sum wrapped all the way round:
          // x = 5, y = 0xFFFFFFFF, c = 1 gives r = 5 with carry. The sbb test handles the matching
          // borrow.
          carry = r < x || (r == x && c);
        } else {
          r = x - y - c;
          carry = r > x || (r == x && c);
        }
        flags = r == 0 ? ZeroFlag : ((carry ? CarryFlag : 0) | (r & SignFlag));
        a.Set(bm, r);
        break;
      }
      case VmBuiltin:
        // The standard filter works directly on machine memory and the register file.
        RunStandardFilter(static_cast<StandardFilterKind>(ins.op1.value), mem, R);
        break;
      default:  // 39 and anything else: nothing
        break;
    }

    // A taken transfer checks the target before the budget, so leaving the program always succeeds
    // even with no budget left.
    if (transfer) {
      if (target >= count) return true;
      if (budget <= 0) return false;
      ip = target;
    } else {
      ip++;
      if (ip >= count) return true;  // cannot happen: the list ends with ret
    }
  }
}

// The filter machine: a small 32-bit machine with eight registers, a flags word and 256 KB of
// byte-addressed memory that runs the filter programs carried in the packed data.
//
// ParseProgram turns program code into an instruction list once per program; RunInvocation runs
// that list once per filter record. Programs recognised as standard filters become a single
// `builtin` instruction (opcode 40) that calls the built-in transform.
//
// Memory map: 0x00000.. the input block; 0x3C000..0x3DFFF the global area (the record's global
// data, then the program's static data); the stack grows down from 0x40000. Every address is
// taken modulo 0x40000; 4 spare bytes past the top keep a 32-bit access at 0x3FFFF in bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/lz_format.h"
#include "decode/standard_filters.h"

enum class VmOperandKind : uint8_t { None, Register, Immediate, Memory };

struct VmOperand {
  VmOperandKind kind = VmOperandKind::None;
  // Memory operands: true when the address comes from register `value` (plus displacement),
  // false for an absolute address (displacement alone; `value` stays 0).
  bool baseRegister = false;
  // Register number for Register and register-based Memory operands, the constant for
  // Immediate, the standard-filter kind for the builtin instruction.
  uint32_t value = 0;
  uint32_t displacement = 0;
};
// An operand's 32-bit "reference" word is register R[value] for Register and register-based
// Memory operands, and otherwise the operand's own `value` field. Writing to an Immediate
// operand therefore changes the prepared program for this and every later run.

enum VmOpcode : uint32_t {
  VmMov = 0, VmCmp = 1, VmAdd = 2, VmSub = 3, VmJz = 4, VmJnz = 5, VmInc = 6, VmDec = 7,
  VmJmp = 8, VmXor = 9, VmAnd = 10, VmOr = 11, VmTest = 12, VmJs = 13, VmJns = 14, VmJb = 15,
  VmJbe = 16, VmJa = 17, VmJae = 18, VmPush = 19, VmPop = 20, VmCall = 21, VmRet = 22,
  VmNot = 23, VmShl = 24, VmShr = 25, VmSar = 26, VmNeg = 27, VmPusha = 28, VmPopa = 29,
  VmPushf = 30, VmPopf = 31, VmMovzx = 32, VmMovsx = 33, VmXchg = 34, VmMul = 35, VmDiv = 36,
  VmAdc = 37, VmSbb = 38, VmNop = 39, VmBuiltin = 40,
};

constexpr int kVmCodedOpcodes = 40;  // 0..39 can be coded; 40 only comes from recognition
// Per-opcode descriptor byte: bits 0..1 operand count, 0x04 byte-mode bit follows, 0x08 jump
// target, 0x10 call/return target, 0x20 reads flags, 0x40 sets flags.
extern const uint8_t kVmOpcodeTable[kVmCodedOpcodes];

struct VmInstruction {
  uint32_t opcode = VmRet;
  bool byteMode = false;
  VmOperand op1;
  VmOperand op2;
};

// A prepared program's instruction list. Shared between a program and its invocations: a run
// that exhausts its budget turns the first instruction into `ret` for all of them.
struct VmCode {
  std::vector<VmInstruction> instructions;
};

// One filter program, kept per program number by the LZ decoder.
struct FilterProgram {
  std::shared_ptr<VmCode> code;     // set by ParseProgram
  std::vector<uint8_t> staticData;  // set by ParseProgram, possibly empty
  // The static data its invocations see (1..8191 bytes, else null), shared by all of them.
  std::shared_ptr<const std::vector<uint8_t>> sharedStaticData;
  uint32_t runCount = 0;
};

// One filter record waiting to run.
struct FilterInvocation {
  uint32_t rangeStart = 0;
  uint32_t rangeLength = 0;
  uint32_t runCount = 0;
  bool deferOnce = false;
  uint32_t registers[7] = {};
  std::vector<uint8_t> globalData;  // at least 64 bytes, then the record's user data
  // The program's static data when it holds 1..8191 bytes (shared with the program, not copied).
  std::shared_ptr<const std::vector<uint8_t>> staticData;
  std::shared_ptr<VmCode> code;     // the program's instructions (shared, not copied)
  // Results of the run: where the filtered bytes lie in machine memory.
  uint32_t resultOffset = 0;
  uint32_t resultLength = 0;
};

class FilterVm {
 public:
  static constexpr uint32_t kSpareBytes = 4;
  static constexpr uint32_t kStepBudget = 25000000;
  static constexpr uint32_t kCodeBufferSize = 0x8000;  // longer codes are parsed from this much

  static constexpr uint32_t CarryFlag = 0x00000001;
  static constexpr uint32_t ZeroFlag = 0x00000002;
  static constexpr uint32_t SignFlag = 0x80000000;

  FilterVm();
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory the first time (zero-filled; kept and never cleared afterwards).
  // False when the allocation fails.
  bool Init();
  bool HasMemory() const { return memory != nullptr; }
  // LzFormat::FilterMemorySize + kSpareBytes bytes, or null before Init.
  uint8_t* Memory() { return memory; }
  const uint8_t* Memory() const { return memory; }

  // Prepares `code` (codeSize bytes) into program->code and program->staticData. Never fails: a
  // code whose check byte does not match prepares to a lone `ret`.
  void ParseProgram(const uint8_t* code, uint32_t codeSize, FilterProgram* program);

  // Runs the invocation and stores its results (resultOffset/resultLength; both 0 when the
  // result window leaves memory). Returns false when the step budget ran out; the program is
  // then disabled for good, and the results are still read from the global area.
  bool RunInvocation(FilterInvocation* invocation);

  // Copies min(length, 0x40000 - offset) bytes to memory at offset; overlap allowed.
  void LoadMemory(uint32_t offset, const uint8_t* source, uint32_t length);

  // The filtered bytes of an invocation that has run.
  const uint8_t* ResultData(const FilterInvocation& invocation) const {
    return memory + invocation.resultOffset;
  }

  // The step budget of later runs (kStepBudget by default); fuzzers lower it.
  void SetStepBudget(uint32_t steps) { stepBudget = steps; }

  // Machine state of the last run, for tests.
  uint32_t registers[8] = {};
  uint32_t flags = 0;

 private:
  bool Execute(VmCode* code);

  uint8_t* memory = nullptr;
  uint32_t stepBudget = kStepBudget;
};

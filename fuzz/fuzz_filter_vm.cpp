// Filter programs from arbitrary bytes: preparation, then two runs on the machine (the second
// sees what the first left: changed immediates, a disabled program, memory contents), then a
// built-in transform with hostile registers. The step budget is lowered to keep runs short.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"

namespace {

uint32_t Word(const uint8_t* p, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v |= uint32_t(at + i < size ? p[at + i] : 0) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: byte 0 options, bytes 1..28 registers R0..R6, the rest program code (also the block).
  constexpr size_t kHeader = 29;
  static FilterVm* vm = nullptr;
  if (!vm) {
    vm = new FilterVm;
    if (!vm->Init()) return 0;
  }
  vm->SetStepBudget(200000);
  uint8_t options = size ? data[0] : 0;
  const uint8_t* code = size > kHeader ? data + kHeader : data;
  uint32_t codeSize = size > kHeader ? uint32_t(size - kHeader) : 0;
  if (codeSize > 0xFFFF) codeSize = 0xFFFF;

  FilterProgram program;
  vm->ParseProgram(code, codeSize, &program);

  FilterInvocation inv;
  inv.code = program.code;
  if (program.staticData.size() < 8192) {
    inv.staticData = std::make_shared<const std::vector<uint8_t>>(program.staticData);
  }
  for (int i = 0; i < 7; i++) inv.registers[i] = Word(data, size, 1 + 4 * i);
  inv.rangeLength = inv.registers[4];
  inv.globalData.assign(64 + (options & 0x1F), 0xA5);
  std::memcpy(inv.globalData.data(), inv.registers, 28);
  uint32_t length = inv.rangeLength;
  std::memcpy(inv.globalData.data() + 0x1C, &length, 4);
  std::memset(inv.globalData.data() + 0x20, 0, 4);

  vm->LoadMemory(0, code, codeSize);
  vm->RunInvocation(&inv);
  if (inv.resultOffset + inv.resultLength >= LzFormat::FilterMemorySize) __builtin_trap();
  FilterInvocation again = inv;
  vm->RunInvocation(&again);

  // A built-in transform straight on memory with the input's registers.
  uint32_t regs[8];
  for (int i = 0; i < 7; i++) regs[i] = inv.registers[i];
  regs[7] = LzFormat::FilterMemorySize;
  RunStandardFilter(StandardFilterKind(1 + (options >> 5) % 7), vm->Memory(), regs);
  return 0;
}

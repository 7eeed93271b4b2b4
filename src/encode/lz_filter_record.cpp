/*
 * Turns one filtered block into the record the encoder emits. WriteFilterNumber codes each field
 * in its shortest variable-length form. Build lays out the body, then puts a flags byte and the
 * body length in front of it. Build checks the block against the program list, the last program
 * number and each program's last length that it keeps, so a repeated program sends only its index
 * or nothing. Reset empties that state, so the next record sends its program code again.
 */
#include "encode/lz_filter_record.h"

#include "decode/lz_format.h"

using namespace LzFormat;

// A 2-bit selector picks a 4, 8, 16 or 32-bit payload. Values from 0xFFFFFF00 up reuse selector 1
// with a zero high nibble, which no value from 16 to 255 produces, and then send the low byte. So
// 0xFFFFFFF0 becomes 01 0000 11110000: 14 bits instead of 34.
void WriteFilterNumber(BitWriter* out, uint32_t value) {
  if (value < 16) {
    out->Put(0, 2);
    out->Put(value, 4);
  } else if (value < 256) {
    out->Put(1, 2);
    out->Put(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    out->Put(1, 2);
    out->Put(0, 4);
    out->Put(value & 0xFF, 8);
  } else if (value < 0x10000) {
    out->Put(2, 2);
    out->Put(value, 16);
  } else {
    out->Put(3, 2);
    out->Put(value >> 16, 16);
    out->Put(value & 0xFFFF, 16);
  }
}

void LzFilterRecordWriter::Reset() {
  programs_.clear();
  lastLengths_.clear();
  lastProgram_ = 0;
}

bool LzFilterRecordWriter::Build(const LzFilterBlock& block, std::vector<uint8_t>* record) {
  // Every false return comes before any state change, so a refused block leaves the writer's state
  // untouched.
  if (block.length == 0 || block.length > kLzMaxFilterBlock || block.programSize == 0 ||
      block.programSize > FilterMaxCodeSize || block.userDataSize > FilterMaxUserDataSize ||
      block.registerMask >= 0x80) {
    return false;
  }
  uint32_t number = 0;
  while (number < programs_.size() &&
         !(programs_[number].size() == block.programSize &&
           __builtin_memcmp(programs_[number].data(), block.program, block.programSize) == 0)) {
    number++;
  }
  bool isNew = number == programs_.size();
  uint8_t flags = 0;
  std::vector<uint8_t> body;
  BitWriter bits(&body);
  // The number is sent one-based, and only when it differs from the previous record's.
  if (isNew || number != lastProgram_) {
    flags |= FilterFlagProgramNumber;
    WriteFilterNumber(&bits, number + 1);
  }
  WriteFilterNumber(&bits, 0);  // the block starts at the next decoded byte
  // isNew is tested first, so lastLengths_ is never indexed past its end for a new program.
  if (isNew || lastLengths_[number] != block.length) {
    flags |= FilterFlagLength;
    WriteFilterNumber(&bits, block.length);
  }
  if (block.registerMask) {
    flags |= FilterFlagRegisters;
    bits.Put(block.registerMask, 7);
    for (int i = 0; i < FilterRegisterCount; i++) {
      if (block.registerMask & (1u << i)) WriteFilterNumber(&bits, block.registers[i]);
    }
  }
  if (isNew) {
    WriteFilterNumber(&bits, block.programSize);
    for (uint32_t i = 0; i < block.programSize; i++) bits.Put(block.program[i], 8);
  }
  if (block.userDataSize) {
    flags |= FilterFlagUserData;
    WriteFilterNumber(&bits, block.userDataSize);
    for (uint32_t i = 0; i < block.userDataSize; i++) bits.Put(block.userData[i], 8);
  }
  bits.AlignToByte();
  // The decoder parses only the first 32768 body bytes.
  if (body.empty() || body.size() > static_cast<size_t>(FilterBodyMaxParsed)) return false;
  size_t n = body.size();
  record->clear();
  // Bodies of 1..6 bytes fit in the flags byte's low bits as n-1. Bodies of 7..262 add one byte
  // holding n-7 (262 gives 255). Longer bodies add n as two bytes, high byte first.
  if (n <= 6) {
    record->push_back(static_cast<uint8_t>(flags | (n - 1)));
  } else if (n <= 262) {
    record->push_back(static_cast<uint8_t>(flags | (FilterBodyLengthByteCode - 1)));
    record->push_back(static_cast<uint8_t>(n - 7));
  } else {
    record->push_back(static_cast<uint8_t>(flags | (FilterBodyLengthWordCode - 1)));
    record->push_back(static_cast<uint8_t>(n >> 8));
    record->push_back(static_cast<uint8_t>(n & 0xFF));
  }
  record->insert(record->end(), body.begin(), body.end());
  if (isNew) {
    programs_.emplace_back(block.program, block.program + block.programSize);
    lastLengths_.push_back(block.length);
  }
  lastLengths_[number] = block.length;
  lastProgram_ = number;
  return true;
}

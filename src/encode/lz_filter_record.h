// Filter records for the LZ stream (the bytes after symbol 257): a flags byte, the body length
// and a body of variable-length numbers and bytes telling the decoder which program to run
// (sending its code the first time), where the block starts and how long it is, the registers
// and user data. LzFilterRecordWriter mirrors the decoder's program list, the last program
// number and the last block length per program, so records say only what changed.
#pragma once
#include <cstdint>
#include <vector>

#include "encode/bit_writer.h"

// One filtered block of a file, as the filter chooser describes it. The file data handed to the
// encoder already holds the block in its forward-transformed form.
struct LzFilterBlock {
  uint32_t offset = 0;        // first byte of the block within the file
  uint32_t length = 0;        // 1..kLzMaxFilterBlock bytes
  const uint8_t* program = nullptr;  // the program's code bytes; equal bytes share a number
  uint32_t programSize = 0;          // 1..0xFFFF
  uint32_t registers[7] = {};        // R0..R6 given by the record (where registerMask has bits)
  uint8_t registerMask = 0;          // bit i: the record sets Ri
  const uint8_t* userData = nullptr;
  uint32_t userDataSize = 0;         // 0..0xFFFF
};

// Blocks are copied to the filter machine's memory below its global area.
constexpr uint32_t kLzMaxFilterBlock = 0x3C000;

// Writes one number in the variable-length form the decoder reads (the shortest form).
void WriteFilterNumber(BitWriter* out, uint32_t value);

class LzFilterRecordWriter {
 public:
  void Reset();
  // The bytes that follow symbol 257 for a block starting at the decoder's current position.
  // False if the block cannot be described (sizes out of range, body too long to parse).
  bool Build(const LzFilterBlock& block, std::vector<uint8_t>* record);

 private:
  std::vector<std::vector<uint8_t>> programs_;
  std::vector<uint32_t> lastLengths_;
  uint32_t lastProgram_ = 0;
};

// Writes the table block that carries the 404 code lengths of the four LZ tables: the 20
// lengths of the code-length code (4-bit fields, 15 escaping a zero run or a real 15), then the
// 404 lengths coded with it, using the repeat-previous codes 16/17, the zero-run codes 18/19,
// and either absolute values or values relative to the previous table block (header bit 14),
// whichever is shorter.
#pragma once
#include <cstdint>

#include "decode/lz_format.h"
#include "encode/bit_writer.h"

class TableBlockWriter {
 public:
  // Exact size in bits of the block for `lengths`, given the decoder's previous lengths
  // (the alignment before the block is not counted).
  static uint32_t CostBits(const uint8_t* lengths, const uint8_t* previousLengths);
  // Aligns the writer to a byte boundary and writes the block.
  static void Write(BitWriter* out, const uint8_t* lengths, const uint8_t* previousLengths);
};

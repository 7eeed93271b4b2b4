#include "decode/bit_reader.h"

#include <cstdlib>

#include "extract/error_state.h"

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(calloc(size_t(BufferSize) + SpareBytes, 1));
  if (buffer == nullptr) Errors().ReportOutOfMemory();
}

BitReader::~BitReader() { free(buffer); }

uint32_t BitReader::ReadFilterNumber() {
  uint32_t bits = Peek16();
  switch (bits & 0xC000) {
    case 0x0000:
      Skip(6);
      return (bits >> 10) & 0x0F;
    case 0x4000:
      if ((bits & 0x3C00) == 0) {
        Skip(14);
        return 0xFFFFFF00u | ((bits >> 2) & 0xFF);
      }
      Skip(10);
      return (bits >> 6) & 0xFF;
    case 0x8000:
      Skip(2);
      return ReadBits(16);
    default: {
      Skip(2);
      uint32_t high = ReadBits(16);
      return (high << 16) | ReadBits(16);
    }
  }
}

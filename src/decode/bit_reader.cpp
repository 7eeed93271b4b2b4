#include "decode/bit_reader.h"

#include <cstdlib>

#include "base/error_state.h"
#include "decode/filter_number.h"

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(calloc(size_t(BufferSize) + SpareBytes, 1));
  if (buffer == nullptr) Errors().ReportOutOfMemory();
}

BitReader::~BitReader() { free(buffer); }

uint32_t BitReader::ReadFilterNumber() { return ReadFilterNumberFrom(*this); }

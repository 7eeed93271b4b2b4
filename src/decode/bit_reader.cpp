/*
 * Out-of-line filter-number read, using the same template parser as the filter machine's code
 * reader.
 */
#include "decode/bit_reader.h"

#include "decode/filter_number.h"

uint32_t BitReader::ReadFilterNumber() { return ReadFilterNumberFrom(*this); }

// Program code that the decoder recognises as a standard filter: the length and CRC32 of the
// signature table, and a first byte equal to the XOR of the others (the check byte). The bytes
// are solved for, not stored; docs/filters.md explains how.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/standard_filters.h"

// Fills *out with the program code for kind. False for StandardFilterNone or an unknown kind.
bool StandardFilterProgram(StandardFilterKind kind, std::vector<uint8_t>* out);

// The general solver behind it: makes `length` bytes (length >= 6) whose first byte is the XOR
// of the others and whose CRC32 (Crc32Of) is `crc`. The bytes 1..length-6 keep the given
// filler; byte 0 and the last five bytes are solved. False if the filler is shorter than needed.
// checkMismatch != 0 makes byte 0 differ from the check byte by that value instead (for tests
// of the decoder's check).
bool SolveProgramBytes(uint32_t length, uint32_t crc, const std::vector<uint8_t>& filler,
                       std::vector<uint8_t>* out, uint8_t checkMismatch = 0);

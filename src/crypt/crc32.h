// CRC32 (reflected polynomial 0xEDB88320), the one checksum of the system.
// A running value starts at 0xFFFFFFFF; the checksum of the data is its complement.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint32_t Crc32Table[256];

void BuildCrc32Table();
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// Complemented CRC32 of a whole buffer (the form the archive stores).
inline uint32_t Crc32Of(const void* data, size_t length) {
  return ~Crc32Update(0xFFFFFFFFu, data, length);
}

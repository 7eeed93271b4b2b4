// CRC32 (reflected polynomial 0xEDB88320), the one checksum of the system.
// A running value starts at 0xFFFFFFFF; the checksum of the data is its complement.
//
// The tables are built by the compiler; the first call picks the carry-less-multiply folding
// path where the processor has it (x86 PCLMULQDQ with SSE4.1), slice-by-8 otherwise (a byte at a
// time in builds for size, the module), and later calls go straight to the chosen code.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// The two implementations behind Crc32Update, for tests and benchmarks. The folding one is
// callable only where Crc32HasFolding() is true.
uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t length);
uint32_t Crc32UpdateFolded(uint32_t crc, const void* data, size_t length);
bool Crc32HasFolding();

// Complemented CRC32 of a whole buffer (the form the archive stores).
inline uint32_t Crc32Of(const void* data, size_t length) {
  return ~Crc32Update(0xFFFFFFFFu, data, length);
}

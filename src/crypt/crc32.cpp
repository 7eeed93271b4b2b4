#include "crypt/crc32.h"

#include <cstring>

uint32_t Crc32Table[256];

void BuildCrc32Table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Crc32Table[i] = c;
  }
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  if (Crc32Table[1] == 0) BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = Crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  while (length >= 8) {
    uint32_t w0 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint32_t w1 = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    crc ^= w0;
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc ^= w1;
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    crc = Crc32Table[crc & 0xFF] ^ (crc >> 8);
    p += 8;
    length -= 8;
  }
  while (length > 0) {
    crc = Crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  return crc;
}

#include "decode/huffman_table.h"

void HuffmanTable::Build(const uint8_t* lengths, int count) {
  if (count > MaxSymbols) count = MaxSymbols;
  if (count < 0) count = 0;
  uint32_t lengthCount[16] = {};
  for (int i = 0; i < count; i++) lengthCount[lengths[i] & 0xF]++;
  lengthCount[0] = 0;
  for (int i = 0; i < MaxSymbols; i++) symbols[i] = 0;

  limits[0] = 0;
  firstIndex[0] = 0;
  uint32_t n = 0;
  for (int i = 1; i < 16; i++) {
    n = (n + lengthCount[i]) * 2;
    uint32_t limit = n << (15 - i);
    limits[i] = limit > 0xFFFF ? 0xFFFF : limit;
    firstIndex[i] = firstIndex[i - 1] + lengthCount[i - 1];
  }

  uint32_t next[16];
  for (int i = 0; i < 16; i++) next[i] = firstIndex[i];
  for (int symbol = 0; symbol < count; symbol++) {
    uint32_t length = lengths[symbol] & 0xF;
    if (length != 0) symbols[next[length]++] = uint16_t(symbol);
  }
  symbolCount = uint32_t(count);

  // Lookup of the short codes. Every limit up to FastBits is a multiple of 2^(16 - length) or
  // clamped to 0xFFFF (which any masked value is below), so the outcome of each comparison, and
  // so the code length and the index, depend only on the top FastBits bits.
  uint32_t length = 1;
  for (uint32_t top = 0; top < (1u << FastBits); top++) {
    uint32_t v = top << (16 - FastBits);
    while (length <= FastBits && v >= limits[length]) length++;
    if (length > FastBits) {
      for (uint32_t rest = top; rest < (1u << FastBits); rest++) fast[rest] = 0;
      break;
    }
    uint32_t index = firstIndex[length] + ((v - limits[length - 1]) >> (16 - length));
    if (index >= symbolCount) index = 0;
    fast[top] = uint16_t((uint32_t(symbols[index]) << 4) | length);
  }
}

uint32_t HuffmanTable::DecodeLong(uint32_t v, uint32_t* length) const {
  uint32_t bits = FastBits + 1;
  while (bits < 15 && v >= limits[bits]) bits++;
  *length = bits;
  uint32_t index = firstIndex[bits] + ((v - limits[bits - 1]) >> (16 - bits));
  if (index >= symbolCount) index = 0;
  return symbols[index];
}

uint32_t HuffmanTable::DecodePlain(uint32_t peeked, uint32_t* length) const {
  uint32_t v = peeked & 0xFFFE;
  uint32_t bits = 1;
  while (bits < 15 && v >= limits[bits]) bits++;
  *length = bits;
  uint32_t index = firstIndex[bits] + ((v - limits[bits - 1]) >> (16 - bits));
  if (index >= symbolCount) index = 0;
  return symbols[index];
}

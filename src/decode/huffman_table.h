// Canonical Huffman table of the LZ method: built from a list of 4-bit code lengths, decoded
// from 16 peeked bits. Damaged length lists are not refused; they decode to defined symbols.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/lz_format.h"

class HuffmanTable {
 public:
  static constexpr int MaxSymbols = LzFormat::LiteralSymbols;
  // Codes up to this length are found with one lookup of the top bits; longer ones search
  // `limits`. Both give exactly the result of the plain search.
  static constexpr int FastBits = 10;

  // Builds the table from count (at most MaxSymbols) code lengths; only their low 4 bits count.
  void Build(const uint8_t* lengths, int count);

  // Decodes one symbol and consumes its code.
  uint32_t Decode(BitReader& in) const {
    uint32_t length;
    uint32_t symbol = DecodePeeked(in.Peek16(), &length);
    in.Skip(int(length));
    return symbol;
  }

  // The symbol for 16 peeked bits, and the number of bits its code takes.
  uint32_t DecodePeeked(uint32_t peeked, uint32_t* length) const {
    // The lowest bit is masked off for the search; the lookup never sees it.
    uint32_t entry = fast[peeked >> (16 - FastBits)];
    if (entry & 0xF) {
      *length = entry & 0xF;
      return entry >> 4;
    }
    return DecodeLong(peeked & 0xFFFE, length);
  }

  // The plain form: the limits search over lengths 1..15, without the lookup.
  uint32_t DecodePlain(uint32_t peeked, uint32_t* length) const;

  uint32_t symbolCount = 0;
  uint32_t limits[16] = {};
  uint32_t firstIndex[16] = {};
  uint16_t symbols[MaxSymbols] = {};

 private:
  uint32_t DecodeLong(uint32_t v, uint32_t* length) const;

  // Per top FastBits bits: symbol << 4 | code length, or 0 when the code is longer.
  uint16_t fast[1 << FastBits] = {};
};

// LzPriceModel: what each token would cost in the current statistics, in 1/16 bits. The
// optimal parser asks it for prices; the encoder feeds it the tokens it commits, and it turns
// the decayed counts into prices (entropy of the smoothed counts plus the plain extra bits).
#pragma once
#include <cstdint>

#include "decode/lz_format.h"
#include "encode/lz_block_writer.h"
#include "encode/lz_token.h"

class LzPriceModel {
 public:
  LzPriceModel() { Reset(); }
  void Reset();
  void Add(const LzStats& stats);
  // Recomputes the prices from the counts.
  void Update();
  // Prices of a Huffman code: `lengths` built from `stats` (LzBlockWriter::BuildLengths).
  // Symbols without a code get the price of a rare one.
  void SetFromCode(const LzStats& stats, const uint8_t* lengths);

  uint32_t Literal(uint8_t byte) const { return literal_[byte]; }
  uint32_t Token(const LzToken& t) const {
    switch (t.kind) {
      case LzTokenKind::Literal:
        return literal_[t.value];
      case LzTokenKind::RepeatLast:
        return literal_[LzFormat::SymbolRepeatLastMatch];
      case LzTokenKind::Short: {
        int slot = LzShortSlot(t.value - 1);
        return literal_[LzFormat::SymbolShortMatchFirst + slot] +
               16 * LzFormat::ShortDistanceExtraBits[slot];
      }
      case LzTokenKind::Repeat: {
        uint32_t code = t.length - LzFormat::RepeatLengthBias;
        int slot = LzLengthSlot(code);
        return literal_[LzFormat::SymbolRepeatDistanceFirst + t.index] + repeatLength_[slot] +
               16 * LzFormat::LengthExtraBits[slot];
      }
      case LzTokenKind::Match: {
        uint32_t code = t.length - LzMinMatchLength(t.value);
        int slot = LzLengthSlot(code);
        return literal_[LzFormat::SymbolMatchFirst + slot] +
               16 * LzFormat::LengthExtraBits[slot] + Distance(t.value);
      }
      default:
        return 0;
    }
  }
  uint32_t Distance(uint32_t distance) const {
    uint32_t x = distance - 1;
    int slot = LzDistanceSlot(x);
    int e = LzFormat::DistanceExtraBits[slot];
    if (slot > LzFormat::LastPlainDistanceSlot) {
      return distance_[slot] + 16 * (e - 4) + low_[(x - LzFormat::DistanceBase[slot]) & 15];
    }
    return distance_[slot] + 16 * e;
  }

 private:
  LzStats counts_;
  uint32_t literal_[LzFormat::LiteralSymbols];
  uint32_t distance_[LzFormat::DistanceSymbols];
  uint32_t low_[LzFormat::LowDistanceSymbols];
  uint32_t repeatLength_[LzFormat::RepeatLengthSymbols];
};

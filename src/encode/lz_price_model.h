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
  // The parts of the price of a match (`Token` of kind Match is the sum of both) and of a
  // copy at recent distance `index` (kind Repeat) by length.
  uint32_t MatchLength(uint32_t length, uint32_t distance) const {
    return matchLength_[length - LzMinMatchLength(distance)];
  }
  uint32_t Repeat(int index, uint32_t length) const {
    return literal_[LzFormat::SymbolRepeatDistanceFirst + index] +
           repeatTotal_[length - LzFormat::RepeatLengthBias];
  }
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
      case LzTokenKind::Repeat:
        return Repeat(t.index, t.length);
      case LzTokenKind::Match:
        return MatchLength(t.length, t.value) + Distance(t.value);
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
  // By length code (length - bias): slot symbol and extra bits.
  uint32_t matchLength_[256];
  uint32_t repeatTotal_[256];
  void Sum();
};

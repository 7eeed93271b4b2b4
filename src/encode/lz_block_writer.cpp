/*
 * Turns LZ tokens into Huffman-coded symbols and weighs which tables to code them with. A caller
 * counts statistics for a run of tokens (Count, or CountApprox with CountLowDistance), derives
 * lengths with BuildLengths and possibly FillUnusedCodes, and compares SymbolBits plus TableBits.
 * It then calls WriteNewTablesMark and WriteTables before WriteTokens, and ends a file with
 * WriteEndOfFile. lengths_ and codes_ hold the tables in force and also serve as the base that the
 * next table block is coded against. Counting and writing share lowPlan_, whose low-bit plan
 * starts from savedLowBits_; WriteTables resets that value to 0, which is the start a fresh Count
 * assumes.
 */
#include "encode/lz_block_writer.h"

#include <cstring>

#include "encode/huffman_code.h"
#include "encode/table_block_writer.h"

using namespace LzFormat;

namespace {

enum Table { kLiteral, kDistance, kLow, kRepeat };
constexpr int kOffsets[4] = {LiteralLengthsOffset, DistanceLengthsOffset, LowDistanceLengthsOffset,
                             RepeatLengthLengthsOffset};

// Distances from this one up code their low 4 bits with the low-distance table. The bases of
// those slots are multiples of 16, so the low bits are those of distance - 1 itself.
constexpr uint32_t kFirstLongDistance = DistanceBase[LastPlainDistanceSlot + 1] + 1;

// If a long slot's base had nonzero low 4 bits, x & 15 in PlanLowBits would differ from the low
// bits of x - base that WriteTokens codes through the low-distance table.
constexpr bool LongBasesAligned() {
  for (int s = LastPlainDistanceSlot + 1; s < DistanceSymbols; s++) {
    if (DistanceBase[s] & 15) return false;
  }
  return true;
}
static_assert(LongBasesAligned(), "low distance bits must be the low bits of distance - 1");

// This must select exactly the matches that CountTokenSymbols and WriteTokens treat as past the
// plain slots, because lowPlan_ holds one entry per such match in token order.
bool IsLongDistance(const LzToken& t) {
  return t.kind == LzTokenKind::Match && t.value >= kFirstLongDistance;
}

// Collects bit fields of up to 24 bits in all before handing them to the BitWriter in one
// call: most symbols with their extra bits fit together.
class FieldBatch {
 public:
  explicit FieldBatch(BitWriter* out) : out_(out) {}
  // Flushes pending bits, so a batch must go out of scope before anything else writes to the same
  // BitWriter.
  ~FieldBatch() { Flush(); }
  // Earlier fields take the higher bits of value_. A field that would take the total past 24 bits
  // flushes first, and a field wider than 24 bits goes straight to the BitWriter before the mask
  // shift is reached. Example: Put(5, 3) then Put(1, 2) leave value_ 0b10101 and bits_ 5.
  void Put(uint32_t value, int count) {
    if (bits_ + count > 24) {
      Flush();
      if (count > 24) {
        out_->Put(value, count);
        return;
      }
    }
    value_ = (value_ << count) | (value & ((1u << count) - 1));
    bits_ += count;
  }
  void Flush() {
    if (bits_ > 0) out_->Put(value_, bits_);
    value_ = 0;
    bits_ = 0;
  }

 private:
  BitWriter* out_;
  uint32_t value_ = 0;
  int bits_ = 0;
};

}  // namespace

void LzStats::Clear() { memset(this, 0, sizeof(*this)); }

void LzStats::Add(const LzStats& other) {
  for (int i = 0; i < LiteralSymbols; i++) literal[i] += other.literal[i];
  for (int i = 0; i < DistanceSymbols; i++) distance[i] += other.distance[i];
  for (int i = 0; i < LowDistanceSymbols; i++) lowDistance[i] += other.lowDistance[i];
  for (int i = 0; i < RepeatLengthSymbols; i++) repeatLength[i] += other.repeatLength[i];
}

void LzStats::Subtract(const LzStats& part) {
  for (int i = 0; i < LiteralSymbols; i++) literal[i] -= part.literal[i];
  for (int i = 0; i < DistanceSymbols; i++) distance[i] -= part.distance[i];
  for (int i = 0; i < LowDistanceSymbols; i++) lowDistance[i] -= part.lowDistance[i];
  for (int i = 0; i < RepeatLengthSymbols; i++) repeatLength[i] -= part.repeatLength[i];
}

void LzBlockWriter::Reset() {
  memset(lengths_, 0, sizeof(lengths_));
  memset(codes_, 0, sizeof(codes_));
  tablesValid_ = false;
  savedLowBits_ = 0;
}

void LzBlockWriter::PlanLowBits(const LzToken* tokens, size_t count, uint32_t savedLowBits) {
  // The plan depends only on the tokens, their count and the starting saved bits, so a Count
  // followed by WriteTokens on the same tokens computes it once.
  if (tokens == planTokens_ && count == planCount_ && savedLowBits == planStart_) return;
  planTokens_ = tokens;
  planCount_ = count;
  planStart_ = savedLowBits;
  lowPlan_.clear();
  std::vector<uint8_t>& lows = lows_;
  lows.clear();
  for (size_t i = 0; i < count; i++) {
    if (IsLongDistance(tokens[i])) {
      uint32_t x = tokens[i].value - 1;
      lows.push_back(static_cast<uint8_t>(x & 15));
    }
  }
  size_t m = lows.size();
  std::vector<uint16_t>& run = runs_;
  run.resize(m);
  // run[j] counts the equal low values starting at j, capped to fit uint16_t; lows 7, 7, 2 give
  // runs 2, 1, 1.
  for (size_t j = m; j-- > 0;) {
    run[j] = (j + 1 < m && lows[j + 1] == lows[j]) ? static_cast<uint16_t>(run[j + 1] < 1000 ? run[j + 1] + 1 : 1000) : 1;
  }
  lowPlan_.resize(m);
  uint32_t saved = savedLowBits;
  int repeats = 0;
  // The repeat symbol is used only when the low value equals the saved one and
  // LowDistanceRepeatCount more long matches follow with that value. It then stands for all of
  // those matches, and the following ones get 0xFF. Any other entry codes its own value and
  // becomes the saved one.
  for (size_t j = 0; j < m; j++) {
    if (repeats > 0) {
      lowPlan_[j] = 0xFF;
      repeats--;
    } else if (lows[j] == saved && run[j] >= 1 + LowDistanceRepeatCount) {
      lowPlan_[j] = LowDistanceRepeatSymbol;
      repeats = LowDistanceRepeatCount;
    } else {
      lowPlan_[j] = lows[j];
      saved = lows[j];
    }
  }
}

void LzBlockWriter::CountApprox(const LzToken* tokens, size_t count, LzStats* stats) {
  stats->Clear();
  for (size_t i = 0; i < count; i++) CountApproxToken(tokens[i], stats);
  stats->literal[SymbolEndOfBlock]++;
}

void LzBlockWriter::CountLowDistance(const LzToken* tokens, size_t count, LzStats* stats) {
  // Planning from 0, the state right after a table block, is what makes these counts equal Count's
  // fresh ones.
  PlanLowBits(tokens, count, 0);
  memset(stats->lowDistance, 0, sizeof(stats->lowDistance));
  for (uint8_t plan : lowPlan_) {
    if (plan != 0xFF) stats->lowDistance[plan]++;
  }
}

void LzBlockWriter::Count(const LzToken* tokens, size_t count, bool fresh, LzStats* stats) {
  stats->Clear();
  PlanLowBits(tokens, count, fresh ? 0 : savedLowBits_);
  size_t lowIndex = 0;
  for (size_t i = 0; i < count; i++) {
    // Tokens without low bits take no plan entry, so this index walks lowPlan_ the same way
    // WriteTokens does.
    if (CountTokenSymbols(tokens[i], stats) < 0) continue;
    uint8_t plan = lowPlan_[lowIndex++];
    if (plan != 0xFF) stats->lowDistance[plan]++;
  }
  stats->literal[SymbolEndOfBlock]++;
}

void LzBlockWriter::BuildLengths(const LzStats& stats, uint8_t* lengths) {
  BuildCodeLengths(stats.literal, LiteralSymbols, MaxCodeLength, lengths + LiteralLengthsOffset);
  BuildCodeLengths(stats.distance, DistanceSymbols, MaxCodeLength, lengths + DistanceLengthsOffset);
  BuildCodeLengths(stats.lowDistance, LowDistanceSymbols, MaxCodeLength,
                   lengths + LowDistanceLengthsOffset);
  BuildCodeLengths(stats.repeatLength, RepeatLengthSymbols, MaxCodeLength,
                   lengths + RepeatLengthLengthsOffset);
}

namespace {

// FillUnusedCodes for one table. Code space is counted in units of 2^-15 (a 15-bit code).
void FillTable(const uint32_t* counts, int n, uint8_t* lengths) {
  constexpr uint32_t kFull = 1u << MaxCodeLength;
  uint32_t taken = 0;
  uint32_t unused = 0;
  for (int i = 0; i < n; i++) {
    if (lengths[i]) taken += kFull >> lengths[i];
    else unused++;
  }
  if (unused == 0) return;
  // Each unused symbol needs at least one unit, a 15-bit code, so used codes grow until the free
  // space covers them all.
  while (kFull - taken < unused) {
    // Lengthen the code whose count per unit of space freed is smallest.
    int best = -1;
    for (int i = 0; i < n; i++) {
      if (lengths[i] == 0 || lengths[i] >= MaxCodeLength) continue;
      // Compares counts per unit freed by cross-multiplying in 64 bits: lengthening code i costs
      // counts[i] bits and frees kFull >> (length + 1) units.
      if (best < 0 || uint64_t(counts[i]) * (kFull >> (lengths[best] + 1)) <
                          uint64_t(counts[best]) * (kFull >> (lengths[i] + 1))) {
        best = i;
      }
    }
    if (best < 0) return;  // (cannot happen for these table sizes)
    taken -= kFull >> (lengths[best] + 1);
    lengths[best]++;
  }
  // The shortest equal length the space left allows.
  int length = MaxCodeLength;
  while (length > 1 && (kFull >> (length - 1)) * unused <= kFull - taken) length--;
  for (int i = 0; i < n; i++) {
    if (lengths[i] == 0) lengths[i] = uint8_t(length);
  }
}

}  // namespace

void LzBlockWriter::FillUnusedCodes(const LzStats& stats, uint8_t* lengths) {
  FillTable(stats.literal, LiteralSymbols, lengths + LiteralLengthsOffset);
  FillTable(stats.distance, DistanceSymbols, lengths + DistanceLengthsOffset);
  FillTable(stats.lowDistance, LowDistanceSymbols, lengths + LowDistanceLengthsOffset);
  FillTable(stats.repeatLength, RepeatLengthSymbols, lengths + RepeatLengthLengthsOffset);
}

uint64_t LzBlockWriter::SymbolBits(const LzStats& stats, const uint8_t* lengths) {
  uint64_t bits = 0;
  auto sum = [&](const uint32_t* f, int n, const uint8_t* len) {
    for (int i = 0; i < n; i++) {
      if (f[i] == 0) continue;
      if (len[i] == 0) return false;
      bits += static_cast<uint64_t>(f[i]) * len[i];
    }
    return true;
  };
  if (!sum(stats.literal, LiteralSymbols, lengths + LiteralLengthsOffset) ||
      !sum(stats.distance, DistanceSymbols, lengths + DistanceLengthsOffset) ||
      !sum(stats.lowDistance, LowDistanceSymbols, lengths + LowDistanceLengthsOffset) ||
      !sum(stats.repeatLength, RepeatLengthSymbols, lengths + RepeatLengthLengthsOffset)) {
    return UINT64_MAX;
  }
  // Extra bits are added for length slots of both matches and repeats, for distances without the 4
  // low bits of long slots (those are already in the low-distance sum), and for short matches.
  for (int s = 0; s < LengthSlotCount; s++) {
    bits += static_cast<uint64_t>(stats.literal[SymbolMatchFirst + s] + stats.repeatLength[s]) *
            LengthExtraBits[s];
  }
  for (int s = 0; s < DistanceSymbols; s++) {
    int e = DistanceExtraBits[s];
    bits += static_cast<uint64_t>(stats.distance[s]) * (s > LastPlainDistanceSlot ? e - 4 : e);
  }
  for (int s = 0; s < ShortMatchCount; s++) {
    bits += static_cast<uint64_t>(stats.literal[SymbolShortMatchFirst + s]) *
            ShortDistanceExtraBits[s];
  }
  return bits;
}

uint32_t LzBlockWriter::TableBits(const uint8_t* lengths) const {
  return TableBlockWriter::CostBits(lengths, lengths_);
}

void LzBlockWriter::MakeCodes() {
  for (int t = 0; t < 4; t++) {
    int n = (t == kLiteral) ? LiteralSymbols
            : (t == kDistance) ? DistanceSymbols
            : (t == kLow) ? LowDistanceSymbols
                          : RepeatLengthSymbols;
    AssignCanonicalCodes(lengths_ + kOffsets[t], n, codes_ + kOffsets[t]);
  }
}

void LzBlockWriter::PutSymbol(BitWriter* out, int table, int symbol) {
  int i = kOffsets[table] + symbol;
  out->Put(codes_[i], lengths_[i]);
}

void LzBlockWriter::WriteNewTablesMark(BitWriter* out) {
  PutSymbol(out, kLiteral, SymbolEndOfBlock);
  out->Put(1, 1);
}

void LzBlockWriter::WriteTables(BitWriter* out, const uint8_t* lengths) {
  // Write codes against the old lengths_, so the copy must follow it. Resetting savedLowBits_
  // matches the start that a fresh Count plans from.
  TableBlockWriter::Write(out, lengths, lengths_);
  memcpy(lengths_, lengths, sizeof(lengths_));
  MakeCodes();
  tablesValid_ = true;
  savedLowBits_ = 0;
}

void LzBlockWriter::WriteEndOfFile(BitWriter* out) {
  PutSymbol(out, kLiteral, SymbolEndOfBlock);
  out->Put(0, 2);
  out->AlignToByte();
}

void LzBlockWriter::WriteTokens(BitWriter* out, const LzToken* tokens, size_t count,
                                const std::vector<std::vector<uint8_t>>& records) {
  // The plan from a preceding Count is reused only when that Count used the same tokens and the
  // same savedLowBits_.
  PlanLowBits(tokens, count, savedLowBits_);
  planTokens_ = nullptr;  // the caller reuses its token storage after writing
  size_t lowIndex = 0;
  FieldBatch bits(out);
  auto symbol = [&](int table, int sym) {
    int k = kOffsets[table] + sym;
    bits.Put(codes_[k], lengths_[k]);
  };
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    switch (t.kind) {
      case LzTokenKind::Literal:
        symbol(kLiteral, static_cast<int>(t.value));
        break;
      case LzTokenKind::RepeatLast:
        symbol(kLiteral, SymbolRepeatLastMatch);
        break;
      case LzTokenKind::Filter: {
        symbol(kLiteral, SymbolFilter);
        for (uint8_t b : records[t.value]) bits.Put(b, 8);
        break;
      }
      case LzTokenKind::Short: {
        uint32_t x = t.value - 1;
        int slot = LzShortSlot(x);
        symbol(kLiteral, SymbolShortMatchFirst + slot);
        bits.Put(x - ShortDistanceBase[slot], ShortDistanceExtraBits[slot]);
        break;
      }
      case LzTokenKind::Repeat: {
        symbol(kLiteral, SymbolRepeatDistanceFirst + t.index);
        uint32_t code = t.length - RepeatLengthBias;
        int slot = LzLengthSlot(code);
        symbol(kRepeat, slot);
        bits.Put(code - LengthBase[slot], LengthExtraBits[slot]);
        break;
      }
      case LzTokenKind::Match: {
        // The length is coded relative to a minimum that depends on the distance, and its symbol
        // and extra bits come before the distance slot.
        uint32_t code = t.length - LzMinMatchLength(t.value);
        int lslot = LzLengthSlot(code);
        symbol(kLiteral, SymbolMatchFirst + lslot);
        bits.Put(code - LengthBase[lslot], LengthExtraBits[lslot]);
        uint32_t x = t.value - 1;
        int slot = LzDistanceSlot(x);
        symbol(kDistance, slot);
        uint32_t extra = x - DistanceBase[slot];
        int e = DistanceExtraBits[slot];
        // Long slots send the extra bits above LowDistanceBits first, then the planned low symbol,
        // or nothing while a repeat runs. savedLowBits_ follows each plain low symbol, so a later
        // write without new tables starts from it.
        if (slot > LastPlainDistanceSlot) {
          if (e > LowDistanceBits) bits.Put(extra >> LowDistanceBits, e - LowDistanceBits);
          uint8_t plan = lowPlan_[lowIndex++];
          if (plan != 0xFF) {
            symbol(kLow, plan);
            if (plan != LowDistanceRepeatSymbol) savedLowBits_ = plan;
          }
        } else {
          bits.Put(extra, e);
        }
        break;
      }
    }
  }
}

// LzBlockWriter: turns tokens into the LZ symbol stream. It keeps the code lengths in force
// (the decoder's tables and previousLengths), counts symbol statistics for a run of tokens,
// builds new tables from them, writes table blocks and the symbols with their extra bits, and
// mirrors the decoder's low-distance repeat state (savedLowBits / lowBitsRepeats).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lz_format.h"
#include "encode/bit_writer.h"
#include "encode/lz_token.h"

struct LzStats {
  uint32_t literal[LzFormat::LiteralSymbols];
  uint32_t distance[LzFormat::DistanceSymbols];
  uint32_t lowDistance[LzFormat::LowDistanceSymbols];
  uint32_t repeatLength[LzFormat::RepeatLengthSymbols];
  void Clear();
  void Add(const LzStats& other);
  void Subtract(const LzStats& part);  // part's counts must be included in these
};

class LzBlockWriter {
 public:
  LzBlockWriter() { Reset(); }

  // Forgets all tables (start of a non-solid stream).
  void Reset();
  bool TablesValid() const { return tablesValid_; }
  const uint8_t* Lengths() const { return lengths_; }

  // Counts the symbols `tokens` will use, as coded right after a new table block (fresh) or
  // with the state in force (!fresh). Symbol 256 is counted once (the block's end).
  void Count(const LzToken* tokens, size_t count, bool fresh, LzStats* stats);
  // Replaces the low-distance counts of quick statistics of exactly these tokens with the
  // ones Count(tokens, count, true, ...) finds: with the end-of-block count set to 1, the
  // statistics then equal Count's.
  void CountLowDistance(const LzToken* tokens, size_t count, LzStats* stats);
  // Quick statistics for decisions (low distance bits counted plainly, no repeat symbol).
  static void CountApprox(const LzToken* tokens, size_t count, LzStats* stats);
  // Adds one token's symbols to the statistics, all but its low distance bits; returns those
  // four bits when the token has them (a match past the plain distance slots), else -1.
  static int CountTokenSymbols(const LzToken& t, LzStats* stats) {
    using namespace LzFormat;
    switch (t.kind) {
      case LzTokenKind::Literal:
        stats->literal[t.value]++;
        break;
      case LzTokenKind::RepeatLast:
        stats->literal[SymbolRepeatLastMatch]++;
        break;
      case LzTokenKind::Filter:
        stats->literal[SymbolFilter]++;
        break;
      case LzTokenKind::Short:
        stats->literal[SymbolShortMatchFirst + LzShortSlot(t.value - 1)]++;
        break;
      case LzTokenKind::Repeat:
        stats->literal[SymbolRepeatDistanceFirst + t.index]++;
        stats->repeatLength[LzLengthSlot(t.length - RepeatLengthBias)]++;
        break;
      case LzTokenKind::Match: {
        uint32_t x = t.value - 1;
        int slot = LzDistanceSlot(x);
        stats->literal[SymbolMatchFirst + LzLengthSlot(t.length - LzMinMatchLength(t.value))]++;
        stats->distance[slot]++;
        if (slot > LastPlainDistanceSlot) return int((x - DistanceBase[slot]) & 15);
        break;
      }
    }
    return -1;
  }
  // Adds one token to quick statistics as CountApprox counts it.
  static void CountApproxToken(const LzToken& t, LzStats* stats) {
    int low = CountTokenSymbols(t, stats);
    if (low >= 0) stats->lowDistance[low]++;
  }
  // Code lengths for new tables from statistics (every table limited to 15 bits).
  static void BuildLengths(const LzStats& stats, uint8_t* lengths);
  // Gives every symbol that has no code in `lengths` (built from `stats`) a long one, making
  // room by lengthening the used codes where that costs the fewest bits: the next file of a
  // solid stream can then go on with these tables whatever symbols it needs, instead of
  // paying for a table block of its own.
  static void FillUnusedCodes(const LzStats& stats, uint8_t* lengths);
  // Bits of the symbols (with their extra bits) under the given lengths; UINT64_MAX when a
  // counted symbol has no code there.
  static uint64_t SymbolBits(const LzStats& stats, const uint8_t* lengths);
  // Bits of a table block for these lengths after the current ones.
  uint32_t TableBits(const uint8_t* lengths) const;

  // Ends the current table block with symbol 256 and a 1 bit (new tables follow).
  void WriteNewTablesMark(BitWriter* out);
  // Writes a table block and makes its lengths current.
  void WriteTables(BitWriter* out, const uint8_t* lengths);
  // Writes the tokens with the current tables. records[i] holds the bytes that follow symbol
  // 257 for a Filter token with value i.
  void WriteTokens(BitWriter* out, const LzToken* tokens, size_t count,
                   const std::vector<std::vector<uint8_t>>& records);
  // Symbol 256 and the bits 0, 0: end of the file's data, tables stay valid for the next file.
  void WriteEndOfFile(BitWriter* out);
  // The decoder has left the tables (a PPM block came): the next LZ block starts with a table
  // block. The lengths stay: they are still the decoder's previous lengths.
  void LeaveTables() { tablesValid_ = false; }

 private:
  // Decides, for every long-distance match of tokens, how its low 4 bits are coded: 0..15 a
  // low-distance symbol, 16 the repeat symbol, 0xFF nothing (a repeat in progress).
  void PlanLowBits(const LzToken* tokens, size_t count, uint32_t savedLowBits);
  void PutSymbol(BitWriter* out, int table, int symbol);
  void MakeCodes();

  uint8_t lengths_[LzFormat::TableLengthsTotal];
  uint16_t codes_[LzFormat::TableLengthsTotal];
  bool tablesValid_ = false;
  uint32_t savedLowBits_ = 0;
  std::vector<uint8_t> lowPlan_;
  // What lowPlan_ was made for, so that writing right after counting reuses it.
  const LzToken* planTokens_ = nullptr;
  size_t planCount_ = 0;
  uint32_t planStart_ = 0xFFFFFFFF;
  std::vector<uint8_t> lows_;    // scratch of PlanLowBits
  std::vector<uint16_t> runs_;
};

#include "encode/lz_price_model.h"

#include <cmath>

using namespace LzFormat;

namespace {

// Prices of one table: -log2 of the smoothed probability, in 1/16 bits, at most 15 bits as no
// code is longer.
void Prices(const uint32_t* counts, int n, uint32_t* prices) {
  double total = 0;
  for (int i = 0; i < n; i++) total += counts[i] + 0.5;
  for (int i = 0; i < n; i++) {
    double bits = std::log2(total / (counts[i] + 0.5));
    if (bits < 1) bits = 1;
    if (bits > 15) bits = 15;
    prices[i] = static_cast<uint32_t>(bits * 16 + 0.5);
  }
}

template <int N>
void Halve(uint32_t (&a)[N]) {
  for (uint32_t& v : a) v >>= 1;
}

}  // namespace

void LzPriceModel::Reset() {
  counts_.Clear();
  // A neutral start: literals over matches, short lengths and near distances likelier.
  for (int i = 0; i < 256; i++) counts_.literal[i] = 8;
  for (int i = 256; i < LiteralSymbols; i++) counts_.literal[i] = 4;
  for (int i = 0; i < DistanceSymbols; i++) counts_.distance[i] = 4;
  for (int i = 0; i < LowDistanceSymbols; i++) counts_.lowDistance[i] = 4;
  for (int i = 0; i < RepeatLengthSymbols; i++) counts_.repeatLength[i] = 4;
  Update();
}

void LzPriceModel::Add(const LzStats& stats) {
  counts_.Add(stats);
  uint64_t total = 0;
  for (uint32_t v : counts_.literal) total += v;
  if (total > (1u << 17)) {
    Halve(counts_.literal);
    Halve(counts_.distance);
    Halve(counts_.lowDistance);
    Halve(counts_.repeatLength);
  }
}

void LzPriceModel::Update() {
  Prices(counts_.literal, LiteralSymbols, literal_);
  Prices(counts_.distance, DistanceSymbols, distance_);
  Prices(counts_.lowDistance, LowDistanceSymbols, low_);
  Prices(counts_.repeatLength, RepeatLengthSymbols, repeatLength_);
  Sum();
}

void LzPriceModel::Sum() {
  for (uint32_t code = 0; code < 256; code++) {
    int slot = LzLengthSlot(code);
    uint32_t extra = 16 * LengthExtraBits[slot];
    matchLength_[code] = literal_[SymbolMatchFirst + slot] + extra;
    repeatTotal_[code] = repeatLength_[slot] + extra;
  }
}

namespace {

void CodePrices(const uint8_t* lengths, int n, uint32_t* prices) {
  int longest = 1;
  for (int i = 0; i < n; i++) longest = lengths[i] > longest ? lengths[i] : longest;
  uint32_t missing = 16 * static_cast<uint32_t>(longest + 2 < MaxCodeLength ? longest + 2 : MaxCodeLength);
  for (int i = 0; i < n; i++) prices[i] = lengths[i] ? 16u * lengths[i] : missing;
}

}  // namespace

void LzPriceModel::SetFromCode(const LzStats& stats, const uint8_t* lengths) {
  CodePrices(lengths + LiteralLengthsOffset, LiteralSymbols, literal_);
  CodePrices(lengths + DistanceLengthsOffset, DistanceSymbols, distance_);
  CodePrices(lengths + RepeatLengthLengthsOffset, RepeatLengthSymbols, repeatLength_);
  // The low distance bits as counted plainly: runs of one value cost less than this (the
  // repeat symbol), which the smoothed entropy of the counts reflects better than a code.
  Prices(stats.lowDistance, LowDistanceSymbols, low_);
  Sum();
}

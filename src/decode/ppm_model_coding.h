// Coding one symbol with the PPM model. The coder decides which state is taken:
//   Coder::kDecoding       true for the decoder (pick by coded count), false for the encoder
//   Divide(total) -> count  splits the range by total (the encoder's count is not used)
//   DivideShift14() -> count
//   Consume(low, high)      narrows the range to the chosen interval
//   Normalize()
// Both directions run exactly the same model steps, so they stay in step, restarts included.
#pragma once
#include "decode/ppm_model.h"

namespace ppm_detail {

template <class Coder>
inline bool Picks(uint32_t count, uint32_t high, uint8_t stateSymbol, int symbol) {
  if constexpr (Coder::kDecoding) {
    return count < high;
  } else {
    return stateSymbol == static_cast<uint8_t>(symbol);
  }
}

}  // namespace ppm_detail

// A context with several symbols, before any escape: the symbol's state or an escape that
// excludes all of them. False for damage (a count outside the total, no previous state).
template <class Coder>
bool PpmModel::DecodeInFirstContext(Coder& coder, uint32_t ctx, int symbol) {
  using ppm_detail::Picks;
  constexpr uint32_t kState = kStateSize;
  const uint32_t count0 = StateCount(ctx);
  const uint32_t states = States(ctx);
  const uint32_t total = WeightSum(ctx);
  if (total == 0) return false;
  const uint32_t count = coder.Divide(total);
  intervalTotal = total;
  if (Coder::kDecoding && count >= total) return false;
  uint32_t s = states;
  uint32_t hi = Weight(s);
  if (Picks<Coder>(count, hi, Symbol(s), symbol)) {
    intervalHigh = hi;
    lastHit = 2 * hi > total ? 1 : 0;
    hitRun += lastHit;
    codedState = s;
    SetWeight(s, hi + 4);
    SetWeightSum(ctx, total + 4);
    if (hi + 4 > kMaxWeight) HalveFrequencies(ctx);
    intervalLow = 0;
    return true;
  }
  if (codedState == 0) return false;
  lastHit = 0;
  for (uint32_t i = 1; i < count0; ++i) {
    s += kState;
    hi += Weight(s);
    if (Picks<Coder>(count, hi, Symbol(s), symbol)) {
      intervalLow = hi - Weight(s);
      intervalHigh = hi;
      codedState = s;
      SetWeight(s, Weight(s) + 4);
      SetWeightSum(ctx, WeightSum(ctx) + 4);
      if (Weight(s) > Weight(s - kState)) {
        SwapStates(s, s - kState);
        codedState = s - kState;
        if (Weight(codedState) > kMaxWeight) HalveFrequencies(ctx);
      }
      return true;
    }
  }
  // Escape: every symbol of this context is excluded below.
  prevHighFlag = HighSymbolFlag()[Symbol(codedState)];
  intervalLow = hi;
  intervalHigh = total;
  maskedCount = static_cast<int>(count0);
  codedState = 0;
  uint8_t* mem = Mem();
  for (uint32_t i = 0, t = states; i < count0; ++i, t += kState) symbolMask[mem[t]] = maskGeneration;
  return true;
}

// A shorter context after an escape: the symbols not yet excluded, against an escape weight
// from the secondary estimate. False for damage.
template <class Coder>
bool PpmModel::DecodeAfterEscape(Coder& coder, uint32_t ctx, int symbol) {
  using ppm_detail::Picks;
  constexpr uint32_t kState = kStateSize;
  uint8_t* mem = Mem();
  const uint32_t n = StateCount(ctx);
  const int d = static_cast<int>(n) - maskedCount;
  const uint32_t states = States(ctx);
  if (d <= 0 || !ValidStates(states, n)) return false;
  SeeContext* see;
  uint32_t escapeFreq;
  if (n != 256) {
    const uint32_t shorter = Shorter(ctx);
    if (!ValidContext(shorter)) return false;
    int column = (static_cast<int>(StateCount(shorter)) - static_cast<int>(n) > d ? 1 : 0) +
                 (WeightSum(ctx) < 11 * n ? 2 : 0) + (maskedCount > d ? 4 : 0) + prevHighFlag;
    see = &seeContexts[SeeRowOf()[d - 1]][column];
    uint32_t r = see->accum >> see->rate;
    see->accum = static_cast<uint16_t>(see->accum - r);
    escapeFreq = r != 0 ? r : 1;
  } else {
    see = &fallbackSee;
    escapeFreq = 1;
  }
  uint32_t picked[256];
  int pickedCount = 0;
  uint32_t hiSum = 0;
  for (uint32_t i = 0, t = states; i < n && pickedCount < d; ++i, t += kState) {
    if (symbolMask[mem[t]] != maskGeneration) {
      picked[pickedCount++] = t;
      hiSum += Weight(t);
    }
  }
  if (pickedCount < d) return false;
  const uint32_t total = escapeFreq + hiSum;
  intervalTotal = total;
  const uint32_t count = coder.Divide(total);
  if (Coder::kDecoding && count >= total) return false;
  uint32_t found = 0;
  uint32_t sum = 0;
  if (!Coder::kDecoding || count < hiSum) {
    for (int i = 0; i < pickedCount; ++i) {
      sum += Weight(picked[i]);
      if (Picks<Coder>(count, sum, Symbol(picked[i]), symbol)) {
        found = picked[i];
        break;
      }
    }
  }
  if (found == 0) {
    intervalLow = hiSum;
    intervalHigh = total;
    for (int i = 0; i < pickedCount; ++i) symbolMask[mem[picked[i]]] = maskGeneration;
    see->accum = static_cast<uint16_t>(see->accum + total);
    maskedCount = static_cast<int>(n);
    return true;
  }
  intervalLow = sum - Weight(found);
  intervalHigh = sum;
  if (see->rate < 7 && --see->countdown == 0) {
    see->accum = static_cast<uint16_t>(see->accum * 2);
    see->countdown = static_cast<uint8_t>(3 << see->rate);
    ++see->rate;
  }
  codedState = found;
  SetWeight(found, Weight(found) + 4);
  SetWeightSum(ctx, WeightSum(ctx) + 4);
  if (Weight(found) > kMaxWeight) HalveFrequencies(ctx);
  ++maskGeneration;
  hitRun = hitRunStart;
  return true;
}

template <class Coder>
int PpmModel::CodeByte(Coder& coder, int symbol) {
  using ppm_detail::Picks;
  const uint8_t* highFlag = HighSymbolFlag();

  uint32_t ctx = currentContext;
  if (!ValidContext(ctx)) return -1;
  const uint32_t count0 = StateCount(ctx);
  if (count0 != 1) {
    if (!ValidStates(States(ctx), count0)) return -1;
    if (!DecodeInFirstContext(coder, ctx, symbol)) return -1;
  } else {
    // A context with one symbol: one probability from the table, no division.
    const uint32_t s = SingleState(ctx);
    const uint32_t shorter = Shorter(ctx);
    if (!ValidContext(shorter)) return -1;
    prevHighFlag = highFlag[Symbol(codedState)];
    uint32_t weightIndex = Weight(s) - 1u;
    if (weightIndex > 127) weightIndex = 127;
    uint16_t& prob =
        binaryProbs[weightIndex][lastHit + BinaryColumnOf()[(StateCount(shorter) - 1) & 0xFF] +
                                 prevHighFlag + 2 * highFlag[Symbol(s)] + ((hitRun >> 26) & 0x20)];
    uint32_t p = prob;
    const uint32_t count = coder.DivideShift14();
    if (Picks<Coder>(count, p, Symbol(s), symbol)) {
      codedState = s;
      if (Weight(s) < 128) SetWeight(s, Weight(s) + 1);
      intervalLow = 0;
      intervalHigh = p;
      prob = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
      lastHit = 1;
      ++hitRun;
    } else {
      intervalLow = p;
      prob = static_cast<uint16_t>(p - ((p + 32) >> 7));
      intervalHigh = kBinaryScale;
      newStateEscape = kEscapeEstimate[prob >> 10];
      maskedCount = 1;
      symbolMask[Symbol(s)] = maskGeneration;
      lastHit = 0;
      codedState = 0;
    }
  }
  coder.Consume(intervalLow, intervalHigh);

  while (codedState == 0) {
    coder.Normalize();
    do {
      ++orderDrop;
      ctx = Shorter(ctx);
      if (!ValidContext(ctx)) return -1;
    } while (StateCount(ctx) == static_cast<uint32_t>(maskedCount));
    currentContext = ctx;
    if (!DecodeAfterEscape(coder, ctx, symbol)) return -1;
    coder.Consume(intervalLow, intervalHigh);
  }

  const int result = Symbol(codedState);
  const uint32_t next = Next(codedState);
  if (orderDrop == 0 && next > alloc.textPos) {
    currentContext = topContext = next;
  } else {
    GrowModel();
    if (maskGeneration == 0) ClearMask();
  }
  coder.Normalize();
  return result;
}

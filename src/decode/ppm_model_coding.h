// Coding one symbol with the PPM model. The coder decides which state is taken:
//   Coder::kDecoding       true for the decoder (pick by coded count), false for the encoder
//   Divide(total) -> count  splits the range by total (the encoder's count is not used)
//   DivideShift14() -> count
//   Consume(low, high)      narrows the range to the chosen interval
//   Normalize()
// Both directions run exactly the same model steps, so they stay in step, restarts included.
//
// This is the inner loop of PPM decoding, so it works on byte pointers into the model's block
// held in locals (a store into the block may alias any member, which would otherwise be read
// again after each one), and it asks for the record of the coded state's successor as soon as
// that state is known: the next symbol starts there, and the block is far larger than the caches.
#pragma once
#include <cstdint>
#include <cstring>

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

inline uint32_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Put16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}

// Starts loading the 12-byte record at offset `at` (it may lie across two cache lines). A
// prefetch never faults, so an offset that is not a context (text, or damage) costs nothing.
inline void PrefetchRecord(const uint8_t* mem, uint32_t at) {
#if defined(__GNUC__)
  const uintptr_t p = reinterpret_cast<uintptr_t>(mem) + at;
  __builtin_prefetch(reinterpret_cast<const void*>(p));
  __builtin_prefetch(reinterpret_cast<const void*>(p + PpmAllocator::kUnitSize - 1));
#endif
}

}  // namespace ppm_detail

// A context with several symbols, before any escape: the symbol's state or an escape that
// excludes all of them. False for damage (a count outside the total, no previous state).
template <class Coder>
bool PpmModel::DecodeInFirstContext(Coder& coder, uint32_t ctx, int symbol) {
  using namespace ppm_detail;
  constexpr uint32_t kState = kStateSize;
  uint8_t* const mem = Mem();
  uint8_t* const c = mem + ctx;
  const uint32_t count0 = Get16(c);
  const uint32_t states = Get32(c + 4);
  const uint32_t total = Get16(c + 2);
  if (total == 0) return false;
  uint8_t* s = mem + states;
  // The first state is the most probable one: its successor is asked for before the division.
  PrefetchRecord(mem, Get32(s + 2));
  const uint32_t count = coder.Divide(total);
  intervalTotal = total;
  if (Coder::kDecoding && count >= total) return false;
  uint32_t hi = s[1];
  // An escape goes on in the shorter context, and so does the model's growth when the symbol
  // leads to no longer context: that context's states are asked for now (its record was asked
  // for together with these states).
  const uint32_t shorter = Get32(c + 8);
  if (ValidContext(shorter) && Get16(mem + shorter) != 1) PrefetchRecord(mem, Get32(mem + shorter + 4));
  if (Picks<Coder>(count, hi, s[0], symbol)) {
    intervalLow = 0;
    intervalHigh = hi;
    lastHit = 2 * hi > total ? 1 : 0;
    hitRun += lastHit;
    codedState = states;
    s[1] = static_cast<uint8_t>(hi + 4);
    Put16(c + 2, total + 4);
    if (hi + 4 > kMaxWeight) HalveFrequencies(ctx);
    return true;
  }
  if (codedState == 0) return false;
  lastHit = 0;
  for (uint32_t i = 1; i < count0; ++i) {
    s += kState;
    const uint32_t w = s[1];
    hi += w;
    if (Picks<Coder>(count, hi, s[0], symbol)) {
      PrefetchRecord(mem, Get32(s + 2));
      intervalLow = hi - w;
      intervalHigh = hi;
      const uint8_t raised = static_cast<uint8_t>(w + 4);
      s[1] = raised;
      Put16(c + 2, total + 4);
      uint32_t at = states + i * kState;
      if (raised > (s - kState)[1]) {
        SwapStates(at, at - kState);
        at -= kState;
        codedState = at;
        if (raised > kMaxWeight) HalveFrequencies(ctx);
      } else {
        codedState = at;
      }
      return true;
    }
  }
  // Escape: every symbol of this context is excluded below.
  prevHighFlag = HighSymbolFlag()[mem[codedState]];
  intervalLow = hi;
  intervalHigh = total;
  maskedCount = static_cast<int>(count0);
  codedState = 0;
  const uint8_t generation = maskGeneration;
  const uint8_t* t = mem + states;
  for (uint32_t i = 0; i < count0; ++i, t += kState) symbolMask[t[0]] = generation;
  return true;
}

// A shorter context after an escape: the symbols not yet excluded, against an escape weight
// from the secondary estimate. False for damage.
template <class Coder>
bool PpmModel::DecodeAfterEscape(Coder& coder, uint32_t ctx, int symbol) {
  using namespace ppm_detail;
  constexpr uint32_t kState = kStateSize;
  uint8_t* const mem = Mem();
  uint8_t* const c = mem + ctx;
  const uint32_t n = Get16(c);
  const int d = static_cast<int>(n) - maskedCount;
  const uint32_t states = Get32(c + 4);
  if (d <= 0 || !ValidStates(states, n)) return false;
  SeeContext* see;
  uint32_t escapeFreq;
  if (n != 256) {
    const uint32_t shorter = Get32(c + 8);
    if (!ValidContext(shorter)) return false;
    int column = (static_cast<int>(Get16(mem + shorter)) - static_cast<int>(n) > d ? 1 : 0) +
                 (Get16(c + 2) < 11 * n ? 2 : 0) + (maskedCount > d ? 4 : 0) + prevHighFlag;
    see = &seeContexts[SeeRowOf()[d - 1]][column];
    uint32_t r = see->accum >> see->rate;
    see->accum = static_cast<uint16_t>(see->accum - r);
    escapeFreq = r != 0 ? r : 1;
  } else {
    see = &fallbackSee;
    escapeFreq = 1;
  }
  // The symbols not excluded, in array order. Whether a state is excluded follows no pattern,
  // so the collection does not branch on it. (A context has at most 256 states.)
  uint32_t picked[256];
  const int wanted = d < 256 ? d : 256;
  int pickedCount = 0;
  uint32_t hiSum = 0;
  const uint8_t generation = maskGeneration;
  const uint8_t* t = mem + states;
  for (uint32_t i = 0; i < n && pickedCount < wanted; ++i, t += kState) {
    const uint32_t open = symbolMask[t[0]] != generation ? 1 : 0;
    picked[pickedCount] = states + i * kState;
    pickedCount += static_cast<int>(open);
    hiSum += t[1] & (0u - open);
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
      sum += mem[picked[i] + 1];
      if (Picks<Coder>(count, sum, mem[picked[i]], symbol)) {
        found = picked[i];
        break;
      }
    }
  }
  if (found == 0) {
    intervalLow = hiSum;
    intervalHigh = total;
    for (int i = 0; i < pickedCount; ++i) symbolMask[mem[picked[i]]] = generation;
    see->accum = static_cast<uint16_t>(see->accum + total);
    maskedCount = static_cast<int>(n);
    return true;
  }
  uint8_t* const f = mem + found;
  PrefetchRecord(mem, Get32(f + 2));
  const uint32_t w = f[1];
  intervalLow = sum - w;
  intervalHigh = sum;
  if (see->rate < 7 && --see->countdown == 0) {
    see->accum = static_cast<uint16_t>(see->accum * 2);
    see->countdown = static_cast<uint8_t>(3 << see->rate);
    ++see->rate;
  }
  codedState = found;
  const uint8_t raised = static_cast<uint8_t>(w + 4);
  f[1] = raised;
  Put16(c + 2, Get16(c + 2) + 4);
  if (raised > kMaxWeight) HalveFrequencies(ctx);
  ++maskGeneration;
  hitRun = hitRunStart;
  return true;
}

template <class Coder>
int PpmModel::CodeByte(Coder& coder, int symbol) {
  using namespace ppm_detail;
  const uint8_t* highFlag = HighSymbolFlag();
  uint8_t* const mem = Mem();

  uint32_t ctx = currentContext;
  if (!ValidContext(ctx)) return -1;
  const uint32_t count0 = Get16(mem + ctx);
  if (count0 != 1) {
    // An escape goes on in the shorter context, and so does the model's growth after a symbol
    // that does not lead to a longer context.
    PrefetchRecord(mem, Get32(mem + ctx + 8));
    if (!ValidStates(Get32(mem + ctx + 4), count0)) return -1;
    if (!DecodeInFirstContext(coder, ctx, symbol)) return -1;
  } else {
    // A context with one symbol: one probability from the table, no division. The symbol is
    // the likely outcome, so its successor is asked for while the shorter context is read.
    uint8_t* const s = mem + SingleState(ctx);
    PrefetchRecord(mem, Get32(s + 2));
    const uint32_t shorter = Get32(mem + ctx + 8);
    if (!ValidContext(shorter)) return -1;
    prevHighFlag = highFlag[mem[codedState]];
    uint32_t weightIndex = s[1] - 1u;
    if (weightIndex > 127) weightIndex = 127;
    uint16_t& prob =
        binaryProbs[weightIndex][lastHit + BinaryColumnOf()[(Get16(mem + shorter) - 1) & 0xFF] +
                                 prevHighFlag + 2 * highFlag[s[0]] + ((hitRun >> 26) & 0x20)];
    const uint32_t p = prob;
    const uint32_t count = coder.DivideShift14();
    if (Picks<Coder>(count, p, s[0], symbol)) {
      codedState = SingleState(ctx);
      if (s[1] < 128) ++s[1];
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
      symbolMask[s[0]] = maskGeneration;
      lastHit = 0;
      codedState = 0;
    }
  }
  coder.Consume(intervalLow, intervalHigh);

  while (codedState == 0) {
    coder.Normalize();
    do {
      ++orderDrop;
      ctx = Get32(mem + ctx + 8);
      if (!ValidContext(ctx)) return -1;
    } while (Get16(mem + ctx) == static_cast<uint32_t>(maskedCount));
    currentContext = ctx;
    if (!DecodeAfterEscape(coder, ctx, symbol)) return -1;
    coder.Consume(intervalLow, intervalHigh);
  }

  const uint8_t* const coded = mem + codedState;
  const int result = coded[0];
  const uint32_t next = Get32(coded + 2);
  if (orderDrop == 0 && next > alloc.textPos) {
    currentContext = topContext = next;
  } else {
    GrowModel();
    if (maskGeneration == 0) ClearMask();
  }
  coder.Normalize();
  return result;
}

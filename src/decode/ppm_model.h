// The PPM context model shared by the decoder and the encoder: contexts up to a maximum order with
// symbol frequencies, inheritance of frequencies when new contexts are made, secondary escape
// estimation and a probability table for contexts with a single symbol.
//
// The model is driven one symbol at a time by CodeByte (ppm_model_coding.h), which is templated
// on the range coder: the decoder's coder picks the symbol from the coded count, the encoder's
// coder from the byte to encode. Everything else (the model updates) exists once, here.
//
// All model records live in the PpmAllocator's block and are addressed by 32-bit offsets with the
// layout of a 32-bit build:
//   state   (6 bytes):  symbol u8, weight u8, nextContext u32
//   context (12 bytes): stateCount u16, weightSum u16, states u32, shorterContext u32;
//                       with one state, that state sits over bytes 2..7 (weightSum and states).
#pragma once
#include <cstdint>
#include <cstring>

#include "decode/ppm_allocator.h"

struct SeeContext {
  uint16_t accum;
  uint8_t rate;
  uint8_t countdown;
};

class PpmModel {
 public:
  static constexpr int kMaxOrder = 64;
  static constexpr uint32_t kStateSize = 6;
  static constexpr uint32_t kBinaryScale = 0x4000;
  static constexpr int kMaxWeight = 124;

  PpmModel();

  PpmAllocator& Allocator() { return alloc; }
  const PpmAllocator& Allocator() const { return alloc; }
  bool HasModel() const { return alloc.Base() != nullptr; }

  void OpenModel(int order);
  void ResetModel();

  // Codes one byte through the coder; returns the byte (for the encoder: `symbol`), or -1 when the
  // model or the coded data is damaged. Defined in ppm_model_coding.h.
  template <class Coder>
  int CodeByte(Coder& coder, int symbol);
  // The two ways of coding in a context with several symbols (the encoder runs them too,
  // choosing by the symbol instead of the count); ppm_model_coding.h.
  template <class Coder>
  bool DecodeInFirstContext(Coder& coder, uint32_t ctx, int symbol);
  template <class Coder>
  bool DecodeAfterEscape(Coder& coder, uint32_t ctx, int symbol);

  // The lookup tables every model uses.
  struct LookupTables {
    uint8_t seeRowOf[256];
    uint8_t binaryColumnOf[256];
    uint8_t highSymbolFlag[256];
  };
  static const LookupTables kTables;
  static const uint8_t* SeeRowOf() { return kTables.seeRowOf; }
  static const uint8_t* BinaryColumnOf() { return kTables.binaryColumnOf; }
  static const uint8_t* HighSymbolFlag() { return kTables.highSymbolFlag; }
  static const uint8_t kEscapeEstimate[16];
  static const uint16_t kInitialBinaryEscape[8];

  // Counters for tests: model restarts after running out of memory, and reads of a text byte that
  // was never written in the current model (the new context then takes whatever the block holds).
  uint32_t restartCount = 0;
  uint32_t unwrittenTextReads = 0;

  // ---- Model state (offsets into the block; 0 is none) ----
  uint32_t currentContext = 0;
  uint32_t topContext = 0;
  uint32_t codedState = 0;
  int maskedCount = 0;
  uint8_t maskGeneration = 1;
  uint8_t symbolMask[256] = {};
  int32_t newStateEscape = 0;
  int32_t orderDrop = 0;
  int32_t modelOrder = 0;
  int32_t hitRun = 0;
  int32_t hitRunStart = 0;
  uint8_t lastHit = 0;
  uint8_t prevHighFlag = 0;
  uint32_t intervalLow = 0;
  uint32_t intervalHigh = 0;
  uint32_t intervalTotal = 0;

  SeeContext seeContexts[25][16] = {};
  SeeContext fallbackSee = {};
  uint16_t binaryProbs[128][64] = {};

  // ---- Record access ----
  uint8_t* Mem() const { return alloc.Base(); }
  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, Mem() + at, 2);
    return v;
  }
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, Mem() + at, 4);
    return v;
  }
  void Store16(uint32_t at, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(Mem() + at, &w, 2);
  }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(Mem() + at, &v, 4); }

  uint32_t StateCount(uint32_t ctx) const { return Load16(ctx); }
  uint32_t WeightSum(uint32_t ctx) const { return Load16(ctx + 2); }
  uint32_t States(uint32_t ctx) const { return Load32(ctx + 4); }
  uint32_t Shorter(uint32_t ctx) const { return Load32(ctx + 8); }
  static uint32_t SingleState(uint32_t ctx) { return ctx + 2; }
  void SetStateCount(uint32_t ctx, uint32_t v) { Store16(ctx, v); }
  void SetWeightSum(uint32_t ctx, uint32_t v) { Store16(ctx + 2, v); }
  void SetStates(uint32_t ctx, uint32_t v) { Store32(ctx + 4, v); }
  void SetShorter(uint32_t ctx, uint32_t v) { Store32(ctx + 8, v); }

  uint8_t Symbol(uint32_t s) const { return Mem()[s]; }
  uint8_t Weight(uint32_t s) const { return Mem()[s + 1]; }
  uint32_t Next(uint32_t s) const { return Load32(s + 2); }
  void SetWeight(uint32_t s, uint32_t w) { Mem()[s + 1] = static_cast<uint8_t>(w); }
  void SetNext(uint32_t s, uint32_t v) { Store32(s + 2, v); }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, Mem() + a, kStateSize);
    std::memmove(Mem() + a, Mem() + b, kStateSize);
    std::memcpy(Mem() + b, t, kStateSize);
  }

  // A context offset taken from the model is usable: above the text and inside the block.
  bool ValidContext(uint32_t ctx) const {
    return ctx > alloc.textPos && ctx <= alloc.BlockTop();
  }
  bool ValidStates(uint32_t states, uint32_t count) const {
    return states > alloc.textPos && states <= alloc.BlockTop() &&
           uint64_t(states) + uint64_t(count) * kStateSize <= alloc.AllocatedSize();
  }
  // Finds the state of `symbol` among the `count` states at `states`; 0 if absent.
  uint32_t FindState(uint32_t states, uint32_t count, uint8_t symbol) const {
    for (uint32_t i = 0; i < count; ++i, states += kStateSize) {
      if (Symbol(states) == symbol) return states;
    }
    return 0;
  }

  void ClearMask() {
    maskGeneration = 1;
    std::memset(symbolMask, 0, sizeof(symbolMask));
  }

  void HalveFrequencies(uint32_t ctx);
  void GrowModel();
  uint32_t BuildContextChain(bool first, uint32_t hint);

 private:
  PpmAllocator alloc;
};

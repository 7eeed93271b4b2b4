/*
 * Keeps the PPM context tree in PpmAllocator memory and grows it in GrowModel. Each context links
 * to a shorter one. Its states (symbol, weight, next) sit either inline as a single state or in a
 * block of (count + 1) / 2 units. A state's next is either a child context or, while none exists,
 * an offset into the text area just past that symbol. GrowModel turns such text links into
 * contexts through BuildContextChain and adds the symbol to every escaped context.
 * HalveFrequencies rescales a context's weights. A failed check or exhausted memory during growth
 * ends in ResetModel.
 */
#include "decode/ppm_model.h"

namespace {

constexpr PpmModel::LookupTables MakeTables() {
  PpmModel::LookupTables t{};
  t.binaryColumnOf[0] = 0;
  t.binaryColumnOf[1] = 2;
  // binaryColumnOf maps 0 to 0, 1 to 2, 2..10 to 4 and 11..255 to 6. seeRowOf is the identity for
  // 0..2, then follows the run pattern below.
  for (int i = 2; i <= 10; ++i) t.binaryColumnOf[i] = 4;
  for (int i = 11; i < 256; ++i) t.binaryColumnOf[i] = 6;
  for (int i = 0; i < 3; ++i) t.seeRowOf[i] = static_cast<uint8_t>(i);
  // 3 once, 4 twice, 5 three times, ...
  int value = 3, left = 1, run = 1;
  for (int i = 3; i < 256; ++i) {
    t.seeRowOf[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      left = ++run;
      ++value;
    }
  }
  for (int i = 0; i < 256; ++i) t.highSymbolFlag[i] = i < 64 ? 0 : 8;
  return t;
}

constexpr uint32_t kUnit = PpmAllocator::kUnitSize;
constexpr uint32_t kState = PpmModel::kStateSize;

}  // namespace

const uint8_t PpmModel::kEscapeEstimate[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const uint16_t PpmModel::kInitialBinaryEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                    0x64A1, 0x5ABC, 0x6632, 0x6051};

constinit const PpmModel::LookupTables PpmModel::kTables = MakeTables();

PpmModel::PpmModel() = default;

void PpmModel::OpenModel(int order) {
  maskGeneration = 1;
  modelOrder = order;
  ResetModel();
  fallbackSee.rate = 7;
}

void PpmModel::ResetModel() {
  std::memset(symbolMask, 0, sizeof(symbolMask));
  alloc.Layout();
  // hitRunStart is minus one more than the order capped at 12. Order 5 gives -6, and order 20
  // gives -13.
  hitRunStart = -(modelOrder < 12 ? modelOrder : 12) - 1;

  uint32_t root = alloc.TakeContextUnit();
  // The root holds all 256 bytes with weight 1. A weight sum of 257 therefore leaves 1 that no
  // state holds.
  uint32_t states = alloc.TakeUnits(PpmAllocator::ClassOf(128));
  currentContext = topContext = root;
  SetShorter(root, 0);
  orderDrop = modelOrder;
  SetStateCount(root, 256);
  SetWeightSum(root, 257);
  SetStates(root, states);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t s = states + i * kState;
    Mem()[s] = static_cast<uint8_t>(i);
    Mem()[s + 1] = 1;
    SetNext(s, 0);
  }
  codedState = states;
  hitRun = hitRunStart;
  lastHit = 0;

  for (int i = 0; i < 128; ++i) {
    for (int k = 0; k < 8; ++k) {
      // Each of the 8 initial values is divided by i + 2 for row i and copied into columns k, k+8,
      // … k+56. Example: row 0, column 0 gets kBinaryScale - 0x3CDD / 2.
      uint16_t p = static_cast<uint16_t>(kBinaryScale - kInitialBinaryEscape[k] / (i + 2));
      for (int m = 0; m < 64; m += 8) binaryProbs[i][k + m] = p;
    }
  }
  for (int i = 0; i < 25; ++i) {
    for (int k = 0; k < 16; ++k) {
      // accum starts at (5i + 10) << 3, so row 0 gets 80 and row 24 gets 1080.
      seeContexts[i][k].accum = static_cast<uint16_t>((5 * i + 10) << 3);
      seeContexts[i][k].rate = 3;
      seeContexts[i][k].countdown = 4;
    }
  }
}

void PpmModel::HalveFrequencies(uint32_t ctx) {
  const int count = static_cast<int>(StateCount(ctx));
  const uint32_t first = States(ctx);
  uint8_t* mem = Mem();

  // The found state moves to the front.
  uint8_t moved[kState];
  // The coded state moves to the front, and the states before it shift up by one.
  std::memcpy(moved, mem + codedState, kState);
  std::memmove(mem + first + kState, mem + first, codedState - first);
  std::memcpy(mem + first, moved, kState);

  SetWeight(first, Weight(first) + 4);
  SetWeightSum(ctx, WeightSum(ctx) + 4);
  // escape starts as the sum minus the first weight. Subtracting each other old weight below
  // leaves the part of the sum that no state holds.
  int32_t escape = static_cast<int32_t>(WeightSum(ctx)) - Weight(first);
  const int bias = orderDrop != 0 ? 1 : 0;
  // Halving rounds up while orderDrop is non-zero and rounds down at zero, so only then can a
  // weight of 1 become 0. Example: weights 10, 3, 1 with sum 20 become 14 and sum 24, then 7, 2, 1
  // with sum 10 and escape 6.
  SetWeight(first, (Weight(first) + bias) >> 1);
  uint32_t sum = Weight(first);
  for (int i = 1; i < count; ++i) {
    uint32_t s = first + i * kState;
    escape -= Weight(s);
    SetWeight(s, (Weight(s) + bias) >> 1);
    sum += Weight(s);
    // Insertion keeps the states sorted by falling weight, so zero weights collect at the end.
    if (Weight(s) > Weight(s - kState)) {
      uint8_t t[kState];
      std::memcpy(t, mem + s, kState);
      uint32_t at = s;
      do {
        std::memcpy(mem + at, mem + at - kState, kState);
        at -= kState;
      } while (at != first && t[1] > Weight(at - kState));
      std::memcpy(mem + at, t, kState);
    }
  }
  SetWeightSum(ctx, sum);

  int newCount = count;
  // Trailing zero-weight states are dropped, and their count is added to escape.
  if (Weight(first + (count - 1) * kState) == 0) {
    int zeros = 0;
    while (zeros < count && Weight(first + (count - 1 - zeros) * kState) == 0) ++zeros;
    escape += zeros;
    newCount = count - zeros;
    SetStateCount(ctx, newCount);
    if (newCount == 1) {
      uint8_t t[kState];
      std::memcpy(t, mem + first, kState);
      // A lone survivor is moved inline into the context and its block is freed. Its weight
      // (rounding up) and escape are halved together until escape is at most 1.
      do {
        t[1] = static_cast<uint8_t>(t[1] - (t[1] >> 1));
        escape >>= 1;
      } while (escape > 1);
      alloc.ReleaseBlock(first, (count + 1) / 2);
      std::memcpy(mem + SingleState(ctx), t, kState);
      codedState = SingleState(ctx);
      return;
    }
  }
  // The escape part is halved rounding up. The example above ends with escape 3 and sum 13.
  escape -= escape >> 1;
  SetWeightSum(ctx, WeightSum(ctx) + escape);
  // The block shrinks only when (count + 1) / 2, its unit count, changes.
  if ((count + 1) / 2 != (newCount + 1) / 2) {
    SetStates(ctx, alloc.ShrinkBlock(first, (count + 1) / 2, (newCount + 1) / 2));
  }
  codedState = States(ctx);
}

uint32_t PpmModel::BuildContextChain(bool first, uint32_t hint) {
  uint32_t ctx = currentContext;
  const uint32_t up = Next(codedState);
  const uint8_t symbol = Symbol(codedState);
  uint32_t chain[kMaxOrder];
  int chainLength = 0;

  // Walks from currentContext through shorter contexts. In each it takes the coded symbol's state
  // (the hint for the first one when given) and collects every state whose next is still the text
  // offset up. The first state pointing elsewhere gives the context to build on. Unless first is
  // set, the coded state itself heads the list.
  bool scan = true;
  if (!first) {
    chain[chainLength++] = codedState;
    if (Shorter(ctx) == 0) scan = false;
  }
  if (scan) {
    bool useHint = hint != 0;
    do {
      uint32_t p;
      ctx = Shorter(ctx);
      if (ctx == 0) return 0;
      if (useHint) {
        p = hint;
        useHint = false;
      } else if (StateCount(ctx) != 1) {
        if (!ValidStates(States(ctx), StateCount(ctx))) return 0;
        p = FindState(States(ctx), StateCount(ctx), symbol);
        if (p == 0) return 0;
      } else {
        p = SingleState(ctx);
      }
      if (Next(p) != up) {
        ctx = Next(p);
        break;
      }
      if (chainLength == kMaxOrder) return 0;
      chain[chainLength++] = p;
    } while (Shorter(ctx) != 0);
  }
  // Nothing was collected, so ctx is already the existing context.
  if (chainLength == 0) return ctx;
  if (ctx == 0 || uint64_t(ctx) + kUnit > alloc.AllocatedSize()) return 0;

  if (up >= alloc.AllocatedSize()) return 0;
  // Text above textPos was never written and reads as the arena's zero fill; these reads are
  // counted.
  if (up >= alloc.textPos) ++unwrittenTextReads;
  const uint8_t newSymbol = Mem()[up];
  const uint32_t newNext = up + 1;
  uint32_t newWeight;
  if (StateCount(ctx) != 1) {
    if (!ValidContext(ctx) || !ValidStates(States(ctx), StateCount(ctx))) return 0;
    uint32_t q = FindState(States(ctx), StateCount(ctx), newSymbol);
    if (q == 0) return 0;
    // The new weight follows how strongly ctx favours the next symbol. Example: with 4 states and
    // sum 20, weight 5 gives nw 4 and rest 12, so weight 2. Weight 11 gives nw 10 and rest 6, so 1
    // + 37 / 12 = 4.
    uint32_t nw = Weight(q) - 1u;
    uint32_t rest = WeightSum(ctx) - StateCount(ctx) - nw;
    if (2 * nw <= rest) {
      newWeight = 1 + (5 * nw > rest ? 1 : 0);
    } else {
      uint32_t divisor = 2 * rest;
      newWeight = 1 + (2 * nw + 3 * rest - 1) / (divisor != 0 ? divisor : 1);
    }
  } else {
    newWeight = Weight(SingleState(ctx));
  }

  // New single-state contexts are made from the deepest collected state outward. Each one links to
  // the previous as its shorter context and becomes that state's next. Any failed take returns 0.
  for (int i = chainLength - 1; i >= 0; --i) {
    uint32_t made = alloc.TakeContextUnit();
    if (made == 0) return 0;
    SetStateCount(made, 1);
    uint32_t s = SingleState(made);
    Mem()[s] = newSymbol;
    Mem()[s + 1] = static_cast<uint8_t>(newWeight);
    SetNext(s, newNext);
    SetShorter(made, ctx);
    SetNext(chain[i], made);
    ctx = made;
  }
  return ctx;
}

void PpmModel::GrowModel() {
  const uint8_t snapSymbol = Symbol(codedState);
  const uint32_t snapWeight = Weight(codedState);
  uint32_t snapNext = Next(codedState);
  uint32_t p = 0;

  uint32_t ctx;
  // Below weight 31, the same symbol's state in the next shorter context gets more weight. A
  // multi-state context adds +2, moving the state one place forward if it ties or beats its
  // predecessor; a single state adds +1 up to 32. p then serves as the hint for BuildContextChain.
  if (snapWeight < 31 && (ctx = Shorter(currentContext)) != 0) {
    if (StateCount(ctx) != 1) {
      uint32_t states = States(ctx);
      p = states;
      if (Symbol(p) != snapSymbol) {
        p = FindState(states, StateCount(ctx), snapSymbol);
        if (p == 0) goto restart;
        if (Weight(p) >= Weight(p - kState)) {
          SwapStates(p, p - kState);
          p -= kState;
        }
      }
      if (Weight(p) < kMaxWeight - 9) {
        SetWeight(p, Weight(p) + 2);
        SetWeightSum(ctx, WeightSum(ctx) + 2);
      }
    } else {
      p = SingleState(ctx);
      if (Weight(p) < 32) SetWeight(p, Weight(p) + 1);
    }
  }

  {
    // At orderDrop zero, the coded state's context is built directly and becomes both
    // currentContext and topContext.
    if (orderDrop == 0) {
      uint32_t made = BuildContextChain(true, p);
      currentContext = topContext = made;
      SetNext(codedState, made);
      if (made == 0) goto restart;
      return;
    }

    // Otherwise the symbol is appended to the text, and link, the offset just past it, is what new
    // states point to. A full text area restarts the model.
    Mem()[alloc.textPos++] = snapSymbol;
    uint32_t link = alloc.textPos;
    if (alloc.textPos >= alloc.textLimit) goto restart;

    if (snapNext != 0) {
      // A next at or below textPos is a text link, not a context, so a chain is built to replace
      // it.
      if (snapNext <= alloc.textPos) {
        snapNext = BuildContextChain(false, p);
        if (snapNext == 0) goto restart;
      }
      // When orderDrop reaches zero, new states point at the context itself. If contexts were
      // escaped, the appended symbol is taken back from the text.
      if (--orderDrop == 0) {
        link = snapNext;
        if (topContext != currentContext) --alloc.textPos;
      }
    } else {
      // With no successor yet, the coded state links to the text and the next context stays
      // currentContext.
      SetNext(codedState, link);
      snapNext = currentContext;
    }

    // With one state, weightSum reads that state's symbol and weight (the overlaid layout).
    const uint32_t n = StateCount(currentContext);
    const uint32_t rest = WeightSum(currentContext) - n - (snapWeight - 1);
    // Each escaped context from topContext down to currentContext gains a state for the symbol.
    for (uint32_t pc = topContext; pc != currentContext; pc = Shorter(pc)) {
      if (!ValidContext(pc)) goto restart;
      const uint32_t m = StateCount(pc);
      if (m != 1) {
        // An even count fills its block exactly, so the block grows before the new state is
        // appended.
        if ((m & 1) == 0) {
          uint32_t grown = alloc.GrowBlock(States(pc), m >> 1);
          if (grown == 0) goto restart;
          SetStates(pc, grown);
        }
        uint32_t sum = WeightSum(pc);
        sum += (2 * m < n ? 1 : 0) + 2 * ((4 * m <= n && sum <= 8 * m) ? 1 : 0);
        SetWeightSum(pc, sum);
      } else {
        // A single inline state moves to a one-unit block. Its weight doubles, and a weight of 30
        // or more becomes 120.
        uint32_t block = alloc.TakeUnits(0);
        if (block == 0) goto restart;
        std::memcpy(Mem() + block, Mem() + SingleState(pc), kState);
        SetStates(pc, block);
        uint32_t w = Weight(block);
        w = w < 30 ? w * 2 : 120;
        SetWeight(block, w);
        SetWeightSum(pc, w + newStateEscape + (n > 3 ? 1 : 0));
      }
      uint32_t sum = WeightSum(pc);
      // The new weight compares snapWeight scaled by the context's sum with rest plus sum.
      // Example: snapWeight 1, sum 10 and rest 5 give nw 32 and tw 15. Since 32 < 90, the weight
      // is 2 and the sum grows by 3.
      uint32_t nw = 2 * snapWeight * (sum + 6);
      uint32_t tw = rest + sum;
      if (nw < 6 * tw) {
        nw = 1 + (nw > tw ? 1 : 0) + (nw >= 4 * tw ? 1 : 0);
        SetWeightSum(pc, sum + 3);
      } else {
        nw = 4 + (nw >= 9 * tw ? 1 : 0) + (nw >= 12 * tw ? 1 : 0) + (nw >= 15 * tw ? 1 : 0);
        SetWeightSum(pc, sum + nw);
      }
      uint32_t s = States(pc) + m * kState;
      Mem()[s] = snapSymbol;
      Mem()[s + 1] = static_cast<uint8_t>(nw);
      SetNext(s, link);
      SetStateCount(pc, m + 1);
    }
    // Growth ends at snapNext: the built context, the existing child, or currentContext.
    topContext = currentContext = snapNext;
    return;
  }

restart:
  // ResetModel lays out the allocator again and rebuilds only the root, discarding every context
  // while keeping the arena.
  ++restartCount;
  ResetModel();
  maskGeneration = 0;
}

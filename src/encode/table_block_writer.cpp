/*
 * Builds two encodings of the LZ table lengths: one of the plain values and, when a previous table
 * has any nonzero length, one of the differences mod 16 from it. The encoding with fewer bits is
 * kept. MakePlan turns runs into code-length symbols, builds a code over their frequencies with
 * BuildCodeLengths and counts the exact bits. Write then emits those fields in the same order.
 * CostBits matches Write only while MakePlan's counting loops mirror Write's output loops.
 */
#include "encode/table_block_writer.h"

#include <cstring>

#include "encode/huffman_code.h"

namespace {

using namespace LzFormat;

// One code-length symbol and its extra field. The extra field is 0 for the plain values 0..15.
struct RunCode {
  uint8_t symbol;
  uint8_t extra;  // value of the extra field for 16..19
};

// A complete encoding of one table: the symbol sequence, the lengths of the code-length code and
// the size of the block in bits.
struct Plan {
  RunCode codes[TableLengthsTotal];
  int codeCount = 0;
  uint8_t codeLengths[CodeLengthSymbols] = {};
  uint32_t bits = 0;
};

// Turns the lengths into code-length symbols. `base` is what each symbol 0..15 is added to
// (zeros for an absolute table, the previous lengths for a delta table).
void MakePlan(const uint8_t* lengths, const uint8_t* base, Plan* plan) {
  int i = 0;
  plan->codeCount = 0;
  while (i < TableLengthsTotal) {
    uint8_t value = lengths[i];
    int run = 1;
    while (i + run < TableLengthsTotal && lengths[i + run] == value) run++;
    // A zero run of 3 or more becomes a single zero-run code capped at 138. For example, 200 zeros
    // give a 138 code here and a 62 code on the next pass.
    if (value == 0 && run >= 3) {
      int n = run > 138 ? 138 : run;
      // Runs of at least CodeLengthLongBias take the long form with a 7-bit extra field. Shorter
      // runs take the short form with a 3-bit extra field.
      if (n >= CodeLengthLongBias) {
        plan->codes[plan->codeCount++] = {CodeLengthZerosLong, uint8_t(n - CodeLengthLongBias)};
      } else {
        plan->codes[plan->codeCount++] = {CodeLengthZerosShort, uint8_t(n - CodeLengthShortBias)};
      }
      i += n;
      continue;
    }
    // A single value, then repeats of it if the run is long enough to pay.
    plan->codes[plan->codeCount++] = {uint8_t((value - base[i]) & 15), 0};
    i++;
    run--;
    while (run >= 3) {
      int n = run > 138 ? 138 : run;
      if (n >= CodeLengthLongBias) {
        plan->codes[plan->codeCount++] = {CodeLengthRepeatLong, uint8_t(n - CodeLengthLongBias)};
      } else {
        plan->codes[plan->codeCount++] = {CodeLengthRepeatShort,
                                          uint8_t(n - CodeLengthShortBias)};
      }
      i += n;
      run -= n;
    }
    // A leftover of 1 or 2 is too short for a repeat code and is written as plain values.
    while (run > 0) {
      plan->codes[plan->codeCount++] = {uint8_t((value - base[i]) & 15), 0};
      i++;
      run--;
    }
  }
  // Symbol counts over the whole plan drive the code lengths. An unused symbol can get length 0,
  // which feeds the zero runs below.
  uint32_t freqs[CodeLengthSymbols] = {};
  for (int k = 0; k < plan->codeCount; k++) freqs[plan->codes[k].symbol]++;
  BuildCodeLengths(freqs, CodeLengthSymbols, MaxCodeLength, plan->codeLengths);
  uint32_t bits = TableBlockHeaderBits;
  // The 20 code-length lengths.
  for (int k = 0; k < CodeLengthSymbols;) {
    uint8_t len = plan->codeLengths[k];
    if (len == 0) {
      int run = 1;
      while (k + run < CodeLengthSymbols && plan->codeLengths[k + run] == 0) run++;
      if (run >= 3) {
        int n = run > 17 ? 17 : run;
        bits += 8;
        k += n;
        continue;
      }
    }
    bits += (len == CodeLengthZeroRunMarker) ? 8 : 4;
    k++;
  }
  for (int k = 0; k < plan->codeCount; k++) {
    const RunCode& c = plan->codes[k];
    bits += plan->codeLengths[c.symbol];
    if (c.symbol == CodeLengthRepeatShort || c.symbol == CodeLengthZerosShort) bits += 3;
    if (c.symbol == CodeLengthRepeatLong || c.symbol == CodeLengthZerosLong) bits += 7;
  }
  plan->bits = bits;
}

// Picks the cheaper of the absolute and the delta form; returns true for delta.
bool ChoosePlan(const uint8_t* lengths, const uint8_t* previousLengths, Plan* best) {
  // Comparing against an all-zero base makes MakePlan produce the absolute form.
  static const uint8_t kZeros[TableLengthsTotal] = {};
  MakePlan(lengths, kZeros, best);
  bool anyPrevious = false;
  for (int i = 0; i < TableLengthsTotal; i++) anyPrevious |= previousLengths[i] != 0;
  // With no nonzero previous length there is no delta form to try, so the block stays absolute.
  if (!anyPrevious) return false;
  Plan delta;
  MakePlan(lengths, previousLengths, &delta);
  // On equal cost the absolute form is kept.
  if (delta.bits < best->bits) {
    *best = delta;
    return true;
  }
  return false;
}

}  // namespace

uint32_t TableBlockWriter::CostBits(const uint8_t* lengths, const uint8_t* previousLengths) {
  Plan plan;
  ChoosePlan(lengths, previousLengths, &plan);
  return plan.bits;
}

void TableBlockWriter::Write(BitWriter* out, const uint8_t* lengths,
                             const uint8_t* previousLengths) {
  Plan plan;
  bool delta = ChoosePlan(lengths, previousLengths, &plan);
  out->AlignToByte();
  out->Put(0, 1);  // an LZ block, not a PPM one
  out->Put(delta ? 1 : 0, 1);
  for (int k = 0; k < CodeLengthSymbols;) {
    uint8_t len = plan.codeLengths[k];
    if (len == 0) {
      int run = 1;
      while (k + run < CodeLengthSymbols && plan.codeLengths[k + run] == 0) run++;
      if (run >= 3) {
        int n = run > 17 ? 17 : run;
        out->Put(CodeLengthZeroRunMarker, 4);
        out->Put(n - CodeLengthZeroRunBias, 4);
        k += n;
        continue;
      }
    }
    out->Put(len, 4);
    if (len == CodeLengthZeroRunMarker) out->Put(0, 4);
    k++;
  }
  uint16_t codes[CodeLengthSymbols];
  // Codes are assigned canonically from the lengths alone, which are the lengths written just
  // above.
  AssignCanonicalCodes(plan.codeLengths, CodeLengthSymbols, codes);
  for (int k = 0; k < plan.codeCount; k++) {
    const RunCode& c = plan.codes[k];
    out->Put(codes[c.symbol], plan.codeLengths[c.symbol]);
    if (c.symbol == CodeLengthRepeatShort || c.symbol == CodeLengthZerosShort) out->Put(c.extra, 3);
    if (c.symbol == CodeLengthRepeatLong || c.symbol == CodeLengthZerosLong) out->Put(c.extra, 7);
  }
}

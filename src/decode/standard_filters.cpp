/*
 * Recognizes filter programs whose code matches a known length and CRC32, and runs built-in
 * equivalents directly on the filter machine's memory. Each Run function reads its parameters from
 * the register array: the block size is always r[4]. E8 and Itanium rewrite the block in place.
 * The RGB, audio and delta filters read the block at m[0, size) and write the result at m[size,
 * 2*size), then store `size` at the result-offset address. Upcase writes its result the same way
 * and also stores its output length.
 */
#include "decode/standard_filters.h"

#include <cstdlib>

#include "crypt/crc32.h"
#include "decode/audio_predictor.h"
#include "decode/byte_order.h"
#include "decode/lz_format.h"

// Each entry is a kind, its exact code length and the CRC32 of that code; a program is recognized
// only when both match.
const StandardFilterSignature kStandardFilterSignatures[kStandardFilterCount] = {
    {StandardFilterE8, 53, 0xAD576887u},      {StandardFilterE8E9, 57, 0x3CD7E57Eu},
    {StandardFilterItanium, 120, 0x3769893Fu}, {StandardFilterRgb, 149, 0x1C2C5DC8u},
    {StandardFilterAudio, 216, 0xBC85E701u},   {StandardFilterDelta, 29, 0x0E06077Du},
    {StandardFilterUpcase, 40, 0x46B9C560u},
};

namespace {

using LzFormat::FilterMemorySize;
using LzFormat::FilterResultLengthAddress;
using LzFormat::FilterResultOffsetAddress;
constexpr int32_t kExecutableLimit = int32_t(LzFormat::FilterGlobalAddress);
// Data filters put their output right after their input, so a size must stay below this for both
// halves to fit.
constexpr int32_t kDataLimit = 0x1E000;


// For each byte equal to 0xE8 (or `second`), the 32-bit word after it is rewritten relative to
// `offset`, the position after the byte plus r[6], and then skipped. For example, with pos 10,
// r[6] 100 and word 500, the word becomes 390.
void RunE8(uint8_t* m, const uint32_t* r, bool e9) {
  int32_t size = int32_t(r[4]);
  uint32_t streamOffset = r[6];
  // A negative size (R4 is free in the record) transforms nothing; `size - 4` must not wrap.
  if (size >= kExecutableLimit || size < 0) return;
  const uint8_t second = e9 ? 0xE9 : 0xE8;
  // Stopping at `size - 4` keeps the 4-byte word read within the block.
  for (int32_t pos = 0; pos < size - 4;) {
    uint8_t b = m[pos++];
    if (b != 0xE8 && b != second) continue;
    uint32_t offset = uint32_t(pos) + streamOffset;
    uint32_t address = LoadWord(m + pos);
    if (int32_t(address) < 0) {
      if (int32_t(address + offset) >= 0) StoreWord(m + pos, address + 0x1000000u);
    } else if (int32_t(address) < 0x1000000) {
      StoreWord(m + pos, address - offset);
    }
    pos += 4;
  }
}

// The word starts at byte bit/8, so `width` plus the shift of up to 7 must fit in 32 bits; the
// widths used here are at most 20.
inline uint32_t GetBits(const uint8_t* bundle, uint32_t bit, uint32_t width) {
  return (LoadWord(bundle + bit / 8) >> (bit & 7)) & ((1u << width) - 1);
}
inline void SetBits(uint8_t* bundle, uint32_t bit, uint32_t width, uint32_t value) {
  uint32_t shift = bit & 7;
  uint32_t mask = ((1u << width) - 1) << shift;
  uint32_t word = LoadWord(bundle + bit / 8);
  StoreWord(bundle + bit / 8, (word & ~mask) | ((value << shift) & mask));
}

// Works on 16-byte bundles, with a counter that starts at r[6]/16 and grows by one per bundle. For
// each slot chosen by the template's mask bits, when the 4-bit field at slot+37 is 5, the 20-bit
// field at slot+13 has the counter subtracted, modulo 2^20.
void RunItanium(uint8_t* m, const uint32_t* r) {
  static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  int32_t size = int32_t(r[4]);
  uint32_t streamOffset = r[6] >> 4;
  if (size >= kExecutableLimit || size < 0) return;
  for (int32_t pos = 0; pos < size - 21; pos += 16, streamOffset++) {
    uint8_t* bundle = m + pos;
    // Templates below 16 have no entry in the table and are left unchanged.
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t mask = kMasks[t];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(mask & (1u << i))) continue;
      uint32_t p = i * 41 + 5;
      if (GetBits(bundle, p + 37, 4) != 5) continue;
      uint32_t field = GetBits(bundle, p + 13, 20);
      SetBits(bundle, p + 13, 20, (field - streamOffset) & 0xFFFFF);
    }
  }
}

// Each of the three channels (every third byte) is rebuilt as its prediction minus the input byte,
// mod 256. The prediction is whichever of prev, up and upLeft lies nearest to up+prev-upLeft, with
// ties going to prev, then up. For example, prev 10, up 20 and upLeft 15 give p 15, so upLeft is
// chosen.
void RunRgb(uint8_t* m, const uint32_t* r) {
  int32_t size = int32_t(r[4]);
  int32_t stride = int32_t(r[0] - 3);
  int32_t firstPos = int32_t(r[1]);
  StoreWord(m + FilterResultOffsetAddress, uint32_t(size));
  if (size >= kDataLimit || size < 0) return;
  uint8_t* dest = m + size;
  const uint8_t* src = m;
  // A row reference outside machine memory (a hostile stride) reads as zero.
  auto destAt = [m, size](int32_t index) -> uint32_t {
    int64_t address = int64_t(size) + index;
    return (address >= 0 && address < int64_t(FilterMemorySize)) ? m[address] : 0;
  };
  for (int32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (int32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      int32_t back = int32_t(uint32_t(i) - uint32_t(stride));
      if (back >= 3) {
        int32_t up = int32_t(destAt(back));
        int32_t upLeft = int32_t(destAt(int32_t(uint32_t(back) - 3)));
        int32_t p = up + int32_t(prev) - upLeft;
        int32_t pa = std::abs(p - int32_t(prev));
        int32_t pb = std::abs(p - up);
        int32_t pc = std::abs(p - upLeft);
        if (pa <= pb && pa <= pc) predicted = prev;
        else if (pb <= pc) predicted = uint32_t(up);
        else predicted = uint32_t(upLeft);
      }
      // Input is read in sequence: all of channel 0, then channel 1, then channel 2.
      prev = (predicted - *src++) & 0xFF;
      dest[i] = uint8_t(prev);
    }
  }
  // Post-pass; positions before the destination block are skipped.
  int64_t i = firstPos;
  // Moves a negative start up to the first non-negative index with the same remainder mod 3. For
  // example, -4 becomes 2.
  if (i < 0) i += ((-i + 2) / 3) * 3;
  for (; i < int64_t(size) - 2; i += 3) {
    // The middle byte of each triple is added back to its two neighbours.
    dest[i] = uint8_t(dest[i] + dest[i + 1]);
    dest[i + 2] = uint8_t(dest[i + 2] + dest[i + 1]);
  }
}

void RunAudio(uint8_t* m, const uint32_t* r) {
  int32_t size = int32_t(r[4]);
  int32_t channels = int32_t(r[0]);
  StoreWord(m + FilterResultOffsetAddress, uint32_t(size));
  if (size >= kDataLimit || size < 0) return;
  uint8_t* dest = m + size;
  const uint8_t* src = m;
  // Channels past the block size have no bytes; stopping there gives the same result.
  int32_t channelLimit = channels < size ? channels : size;
  for (int32_t c = 0; c < channelLimit; c++) {
    AudioPredictor predictor;
    // This loop runs only when `channels` is positive, and the 64-bit index cannot overflow when
    // stepping by it.
    for (int64_t i = c; i < size; i += channels) {
      uint32_t cur = *src++;
      uint32_t value = (predictor.Predict() - cur) & 0xFF;
      dest[i] = uint8_t(value);
      predictor.Update(value, cur);
    }
  }
}

void RunDelta(uint8_t* m, const uint32_t* r) {
  int32_t size = int32_t(r[4]);
  int32_t channels = int32_t(r[0]);
  StoreWord(m + FilterResultOffsetAddress, uint32_t(size));
  if (size >= kDataLimit || size < 0) return;
  int32_t channelLimit = channels < size ? channels : size;
  int32_t s = 0;
  for (int32_t c = 0; c < channelLimit; c++) {
    uint32_t prev = 0;
    // The output is a running value per channel, the previous output minus each input byte, mod
    // 256.
    for (int64_t d = int64_t(size) + c; d < 2 * int64_t(size); d += channels) {
      prev = (prev - m[s++]) & 0xFF;
      m[d] = uint8_t(prev);
    }
  }
}

void RunUpcase(uint8_t* m, const uint32_t* r) {
  int32_t size = int32_t(r[4]);
  if (size >= kDataLimit || size < 0) return;
  int32_t s = 0, d = size;
  while (s < size) {
    uint8_t b = m[s++];
    // A 2 escapes the next byte: a second 2 stands for itself, and any other byte has 32
    // subtracted. For example, 2 followed by 97 gives 65.
    if (b == 2) {
      b = m[s++];
      if (b != 2) b = uint8_t(b - 32);
    }
    m[d++] = b;
  }
  StoreWord(m + FilterResultLengthAddress, uint32_t(d - size));
  StoreWord(m + FilterResultOffsetAddress, uint32_t(size));
}

}  // namespace

StandardFilterKind RecognizeStandardFilter(const uint8_t* code, uint32_t length) {
  bool lengthMatches = false;
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.length == length) lengthMatches = true;
  }
  // The length check comes first, so the CRC is computed only for a length that can match.
  if (!lengthMatches) return StandardFilterNone;
  uint32_t crc = Crc32Of(code, length);
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.length == length && s.crc == crc) return s.kind;
  }
  return StandardFilterNone;
}

void RunStandardFilter(StandardFilterKind kind, uint8_t* memory, const uint32_t registers[8]) {
  switch (kind) {
    case StandardFilterE8: RunE8(memory, registers, false); break;
    case StandardFilterE8E9: RunE8(memory, registers, true); break;
    case StandardFilterItanium: RunItanium(memory, registers); break;
    case StandardFilterRgb: RunRgb(memory, registers); break;
    case StandardFilterAudio: RunAudio(memory, registers); break;
    case StandardFilterDelta: RunDelta(memory, registers); break;
    case StandardFilterUpcase: RunUpcase(memory, registers); break;
    default: break;
  }
}

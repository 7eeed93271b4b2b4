/*
 * Implements the forward side of each standard filter: each Forward function rewrites a block so
 * that the decoder's inverse returns the input bytes, or returns false when it cannot.
 * ForwardFilter dispatches on FilterParameters.kind; Upcase fills its own vector because its
 * output grows, while the others write exactly size bytes into a buffer resized beforehand. E8 and
 * Itanium results depend on streamOffset. Delta, Rgb and Audio store their output grouped by
 * channel. The file-local helpers reproduce the decoder's address decoding and pixel predictor, so
 * that forward choices can be checked against them.
 */
#include "encode/filter_transforms.h"

#include <cstdlib>
#include <cstring>

#include "decode/audio_predictor.h"
#include "decode/byte_order.h"

namespace {

// What the decoder makes of a stored address A at offset o.
uint32_t DecodeAddress(uint32_t a, uint32_t o) {
  if (int32_t(a) < 0) return int32_t(a + o) >= 0 ? a + 0x1000000u : a;
  // Example: with o = 0x1000, a stored 0x1010 decodes to 0x1010 - 0x1000 = 0x10.
  if (int32_t(a) < 0x1000000) return a - o;
  return a;
}

uint32_t GetBits(const uint8_t* bundle, uint32_t bit, uint32_t width) {
  return (LoadWord(bundle + bit / 8) >> (bit & 7)) & ((1u << width) - 1);
}
void SetBits(uint8_t* bundle, uint32_t bit, uint32_t width, uint32_t value) {
  uint32_t shift = bit & 7;
  uint32_t mask = ((1u << width) - 1) << shift;
  uint32_t word = LoadWord(bundle + bit / 8);
  StoreWord(bundle + bit / 8, (word & ~mask) | ((value << shift) & mask));
}

// The decoder's pixel predictor.
uint32_t PredictPixel(uint32_t prev, uint32_t up, uint32_t upLeft) {
  // Returns whichever of prev, up and upLeft is closest to up + prev - upLeft, preferring prev and
  // then up on ties. Example: prev 10, up 20 and upLeft 15 give p 15 and distances 5, 5 and 0, so
  // upLeft is returned.
  int32_t p = int32_t(up) + int32_t(prev) - int32_t(upLeft);
  int32_t pa = std::abs(p - int32_t(prev));
  int32_t pb = std::abs(p - int32_t(up));
  int32_t pc = std::abs(p - int32_t(upLeft));
  if (pa <= pb && pa <= pc) return prev;
  return pb <= pc ? up : upLeft;
}

}  // namespace

bool ForwardE8(const uint8_t* in, uint32_t size, uint32_t streamOffset, bool e9, uint8_t* out) {
  if (size > kExecutableFilterLimit) return false;
  std::memcpy(out, in, size);
  const uint8_t second = e9 ? 0xE9 : 0xE8;
  // The bound makes every 4-byte address read after the opcode end inside the block.
  for (int32_t pos = 0; pos < int32_t(size) - 4;) {
    uint8_t b = out[pos++];
    if (b != 0xE8 && b != second) continue;
    uint32_t offset = uint32_t(pos) + streamOffset;
    uint32_t relative = LoadWord(in + pos);
    // The candidates are tried in this order and the first one that DecodeAddress maps back to the
    // original bytes is kept. Example: original 0x10 at offset 0x1000 is stored as 0x1010.
    const uint32_t candidates[3] = {relative + offset, relative - 0x1000000u, relative};
    bool stored = false;
    for (uint32_t c : candidates) {
      if (DecodeAddress(c, offset) == relative) {
        StoreWord(out + pos, c);
        stored = true;
        break;
      }
    }
    // If no candidate round-trips, the whole block is refused.
    if (!stored) return false;
    // The four address bytes are skipped, so they are never taken as an opcode themselves.
    pos += 4;
  }
  return true;
}

bool ForwardItanium(const uint8_t* in, uint32_t size, uint32_t streamOffset, uint8_t* out) {
  static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size > kExecutableFilterLimit) return false;
  std::memcpy(out, in, size);
  uint32_t so = streamOffset >> 4;
  // The bound keeps every 4-byte read and write of GetBits and SetBits inside the block, since
  // they reach at most bundle byte 18; blocks under 22 bytes stay a plain copy.
  for (int32_t pos = 0; pos < int32_t(size) - 21; pos += 16, so++) {
    uint8_t* bundle = out + pos;
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    for (uint32_t i = 0; i < 3; i++) {
      if (!(kMasks[t] & (1u << i))) continue;
      uint32_t p = i * 41 + 5;
      // Only slots whose 4-bit field at p + 37 equals 5 get so added, modulo 2^20, to their 20-bit
      // field at p + 13.
      if (GetBits(bundle, p + 37, 4) != 5) continue;
      SetBits(bundle, p + 13, 20, (GetBits(bundle, p + 13, 20) + so) & 0xFFFFF);
    }
  }
  return true;
}

bool ForwardDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  if (size > kDataFilterLimit || channels == 0 || channels > size) return false;
  uint32_t s = 0;
  // All bytes of channel 0 come first, each stored as the previous byte of its channel minus this
  // byte. Example: channels 2 and input 10, 20, 13, 25 give 246, 253, 236, 251.
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out[s++] = uint8_t(prev - in[i]);
      prev = in[i];
    }
  }
  return true;
}

bool ForwardRgb(const uint8_t* in, uint32_t size, uint32_t width, uint32_t firstPos,
                uint8_t* out) {
  // Rows of whole pixels only: with any other width the decoder's predictor would read
  // channels it has not produced yet.
  if (size > kDataFilterLimit || width < 6 || width % 3 != 0 || width > kDataFilterLimit) {
    return false;
  }
  // Undo the post-pass (it adds the middle byte of each triple to its neighbours).
  std::vector<uint8_t> d(in, in + size);
  for (uint64_t i = firstPos; i + 2 < size; i += 3) {
    d[i] = uint8_t(d[i] - d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
  }
  const uint32_t stride = width - 3;
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      // Prediction starts once i reaches width; before that only the channel's previous byte is
      // used. With width 6, byte 6 is predicted from prev, d[3] and d[0].
      if (i >= stride + 3) predicted = PredictPixel(prev, d[i - stride], d[i - stride - 3]);
      out[s++] = uint8_t(predicted - d[i]);
      prev = d[i];
    }
  }
  return true;
}

bool ForwardAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  if (size > kDataFilterLimit || channels == 0 || channels > size) return false;
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    // Each channel starts with a fresh predictor. The predictor is updated with the original byte
    // and the stored difference in emission order, so its state keeps step with the inverse.
    AudioPredictor predictor;
    for (uint32_t i = c; i < size; i += channels) {
      uint32_t value = in[i];
      uint32_t cur = (predictor.Predict() - value) & 0xFF;
      out[s++] = uint8_t(cur);
      predictor.Update(value, cur);
    }
  }
  return true;
}

bool ForwardUpcase(const uint8_t* in, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  for (uint32_t i = 0; i < size; i++) {
    uint8_t b = in[i];
    // Byte 2 is the escape. Example: 'A', 'b', 2 becomes 2, 'a', 'b', 2, 2.
    if (b == 2) {
      out->push_back(2);
      out->push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out->push_back(2);
      out->push_back(uint8_t(b + 32));
    } else {
      out->push_back(b);
    }
  }
  // Only the grown output is checked against the limit, which also bounds the input; out keeps its
  // bytes even when false is returned.
  return out->size() <= kDataFilterLimit;
}

bool ForwardFilter(const FilterParameters& params, const uint8_t* in, uint32_t size,
                   uint32_t streamOffset, std::vector<uint8_t>* out) {
  if (params.kind == StandardFilterUpcase) return ForwardUpcase(in, size, out);
  out->resize(size);
  uint8_t* o = out->data();
  switch (params.kind) {
    case StandardFilterE8: return ForwardE8(in, size, streamOffset, false, o);
    case StandardFilterE8E9: return ForwardE8(in, size, streamOffset, true, o);
    case StandardFilterItanium: return ForwardItanium(in, size, streamOffset, o);
    case StandardFilterDelta: return ForwardDelta(in, size, params.channels, o);
    case StandardFilterRgb: return ForwardRgb(in, size, params.width, params.firstPos, o);
    case StandardFilterAudio: return ForwardAudio(in, size, params.channels, o);
    default: return false;
  }
}

// PPM blocks from arbitrary bytes: the decoder must stay inside its memory and stop cleanly.
// An input starting with 0x00 is instead compressed and decompressed (order and memory from its
// next bytes), which must give the input back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/ppm_decoder.h"
#include "encode/ppm_encoder.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t overrun;
  static uint8_t Read(void* self) {
    auto* s = static_cast<Source*>(self);
    if (s->pos < s->size) return s->data[s->pos++];
    ++s->overrun;
    return 0;
  }
};

void DecodeArbitrary(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  // Keep model memory small so that runs stay fast: at most 2 MB.
  if (input.size() > 1 && (input[0] & 0x20)) input[1] &= 1;
  Source src{input.data(), input.size(), 0, 0};
  PpmDecoder decoder;
  decoder.SetInput(&Source::Read, &src);
  int32_t command = 2;
  if (!decoder.BeginBlock(&command)) return;
  for (int produced = 0; produced < 50000 && src.overrun < 64; ++produced) {
    int c = decoder.DecodeByte();
    if (c < 0) return;
    if (c == command) {
      int n = decoder.DecodeByte();
      if (n < 0 || n == 2) return;
      if (n == 0) {
        if (input.size() - src.pos > 1 && (input[src.pos] & 0x20)) input[src.pos + 1] &= 1;
        if (!decoder.BeginBlock(&command)) return;
      }
    }
  }
}

void RoundTrip(const uint8_t* data, size_t size) {
  if (size < 3) return;
  PpmBlockOptions options;
  options.order = 2 + data[1] % 63;
  options.memoryMb = 1 + (data[2] & 1);
  options.commandByte = data[2] >> 1;
  data += 3;
  size -= 3;
  std::vector<uint8_t> packed;
  PpmEncoder encoder(&packed);
  if (!encoder.BeginBlock(options) || !encoder.EncodeBytes(data, size) || !encoder.EndFile()) {
    __builtin_trap();
  }
  Source src{packed.data(), packed.size(), 0, 0};
  PpmDecoder decoder;
  decoder.SetInput(&Source::Read, &src);
  int32_t command = 2;
  if (!decoder.BeginBlock(&command)) __builtin_trap();
  size_t at = 0;
  for (;;) {
    int c = decoder.DecodeByte();
    if (c < 0) __builtin_trap();
    if (c == command) {
      int n = decoder.DecodeByte();
      if (n == 2) break;
      if (n != 1) __builtin_trap();
    }
    if (at >= size || data[at] != c) __builtin_trap();
    ++at;
  }
  if (at != size || src.pos != packed.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 0) {
    RoundTrip(data, size);
  } else {
    DecodeArbitrary(data, size);
  }
  return 0;
}

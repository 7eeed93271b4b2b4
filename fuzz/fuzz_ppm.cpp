// PPM blocks from arbitrary bytes: the decoder must stay inside its memory and stop cleanly.
// An input starting with 0x00 is instead compressed and decompressed (order and memory from its
// next bytes), which must give the input back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/ppm_decoder.h"
#include "encode/ppm_encoder.h"

namespace {

// Hands the decoder its bytes through a plain function and a context pointer. Past the end it
// returns zero and counts each such read in overrun, which lets a caller bound how far a decoder
// runs on input that has run out.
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
  // The source reads from the local copy, so the capped memory bytes are what the decoder sees.
  Source src{input.data(), input.size(), 0, 0};
  PpmDecoder decoder;
  decoder.SetInput(&Source::Read, &src);
  int32_t command = 2;
  if (!decoder.BeginBlock(&command)) return;
  // The loop stops after 50000 decoded symbols or once the decoder has asked for 64 bytes past the
  // input, so a stream that never ends still stops.
  for (int produced = 0; produced < 50000 && src.overrun < 64; ++produced) {
    int c = decoder.DecodeByte();
    if (c < 0) return;
    if (c == command) {
      int n = decoder.DecodeByte();
      if (n < 0 || n == 2) return;
      if (n == 0) {
        // The header of the next block starts at src.pos and gets the same memory cap. src.pos
        // never passes input.size(), so the subtraction cannot wrap, and the test makes sure both
        // header bytes exist.
        if (input.size() - src.pos > 1 && (input[src.pos] & 0x20)) input[src.pos + 1] &= 1;
        if (!decoder.BeginBlock(&command)) return;
      }
    }
  }
}

void RoundTrip(const uint8_t* data, size_t size) {
  if (size < 3) return;
  PpmBlockOptions options;
  // The order lies in 2..64 ((x & 0x7F) % 63 gives 0..62), memory is 1 or 2 MB, and the command
  // byte lies in 0..127.
  options.order = 2 + (data[1] & 0x7F) % 63;
  options.memoryMb = 1 + (data[2] & 1);
  options.commandByte = data[2] >> 1;
  const bool copies = (data[1] & 0x80) != 0;
  data += 3;
  size -= 3;
  std::vector<uint8_t> packed;
  PpmEncoder encoder(&packed);
  encoder.SetLongMatchLength(copies ? 32 : 0);
  if (!encoder.BeginBlock(options) || !encoder.EncodeBytes(data, size) || !encoder.EndFile()) {
    __builtin_trap();
  }
  Source src{packed.data(), packed.size(), 0, 0};
  PpmDecoder decoder;
  decoder.SetInput(&Source::Read, &src);
  int32_t command = 2;
  if (!decoder.BeginBlock(&command)) __builtin_trap();
  std::vector<uint8_t> out;
  for (;;) {
    int c = decoder.DecodeByte();
    if (c < 0) __builtin_trap();
    if (c == command) {
      int n = decoder.DecodeByte();
      if (n == 2) break;
      // For 4, the bytes 0x00 0x01 0x02 0x05 give distance 0x000102 + 2 = 260 and length 5 + 32 =
      // 37. For 5, one byte b gives distance 1 and length b + 4, a run of the last byte. Bounds
      // are checked before copying, and the copy goes byte by byte, so a copy that overlaps its
      // own output repeats the pattern.
      if (n == 4 || n == 5) {
        int b[4] = {0, 0, 0, 0};
        for (int i = 0; i < (n == 4 ? 4 : 1); ++i) {
          b[i] = decoder.DecodeByte();
          if (b[i] < 0) __builtin_trap();
        }
        size_t distance = n == 4 ? ((size_t(b[0]) << 16) | (size_t(b[1]) << 8) | size_t(b[2])) + 2 : 1;
        size_t length = n == 4 ? size_t(b[3]) + 32 : size_t(b[0]) + 4;
        if (distance > out.size() || out.size() + length > size) __builtin_trap();
        for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        continue;
      }
      // Code 1 falls through, so the command byte itself is stored as a literal.
      if (n != 1) __builtin_trap();
    }
    // The check comes before the push, so the output never grows past the input's size.
    if (out.size() >= size) __builtin_trap();
    out.push_back(static_cast<uint8_t>(c));
  }
  // The decoder must also have consumed exactly the packed bytes the encoder produced.
  if (out.size() != size || (size != 0 && std::memcmp(out.data(), data, size) != 0) ||
      src.pos != packed.size()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A leading zero byte selects the round trip. Every other input, the empty one included, goes to
  // arbitrary decoding.
  if (size > 0 && data[0] == 0) {
    RoundTrip(data, size);
  } else {
    DecodeArbitrary(data, size);
  }
  return 0;
}

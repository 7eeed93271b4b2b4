// Arbitrary packed bytes through the LZ decoder (LZ blocks, filter records, PPM blocks).
// The first byte chooses the file split and the sizes; the rest is packed data for one file,
// or two solid files when it is split. Whatever the data, the decoder hands on no more than the
// file's size (a filtered block may end past it, by at most the filter memory), counts exactly
// what it decodes, and keeps no more than the bounded number of filters waiting.
//
// Two decoders see the same inputs in the same order; their outputs (length and a hash of every
// byte) must agree after each file. A difference means the output depends on something the
// data does not determine, such as memory read before it was written.
//
// PPM model memory is capped at 2 MB: the sanitizer's allocator pays for the whole block a
// header asks for (up to 256 MB per lane), touched or not, which made inputs of a dozen bytes take
// seconds. A small model also fills up sooner, so its restart is reached more often.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/lz_decoder_internal.h"
#include "decode/ppm_decoder.h"

namespace {

constexpr int kPpmMemoryLimitMb = 2;

class FuzzIo : public UnpackIo {
 public:
  int ReadPacked(uint8_t* buffer, int count) override {
    if (failAfter == 0) return -1;
    size_t n = size - pos;
    if (n > size_t(count)) n = size_t(count);
    if (n > chunk) n = chunk;
    memcpy(buffer, data + pos, n);
    pos += n;
    if (failAfter > 0) failAfter--;
    return int(n);
  }
  bool WriteUnpacked(const uint8_t* bytes, size_t count) override {
    written += count;
    for (size_t i = 0; i < count; i++) checksum = (checksum ^ bytes[i]) * 16777619u;
    return true;
  }
  void Start(const uint8_t* bytes, size_t length) {
    data = bytes;
    size = length;
    pos = 0;
    written = 0;
    checksum = 2166136261u;
  }
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t chunk = SIZE_MAX;
  int failAfter = -1;
  uint64_t written = 0;
  uint32_t checksum = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "decoder check failed: %s\n", what);
    abort();
  }
}

void CheckFile(const LzDecoderInternals& decoder, const FuzzIo& io, int64_t expected) {
  // writtenSize counts what was decoded; past the file's size, bytes are not handed on.
  Check(io.written <= uint64_t(decoder.writtenSize), "handed on more than was decoded");
  Check(decoder.writtenSize > expected || io.written == uint64_t(decoder.writtenSize),
        "decoded bytes within the file's size were not handed on");
  Check(int64_t(io.written) <= expected + int64_t(LzFormat::FilterMemorySize), "wrote past the file size");
  Check(decoder.pendingFilters.size() <= LzFormat::FilterMaxPending, "too many filters waiting");
}

struct Lane {
  FuzzIo io;
  LzDecoderInternals* decoder = nullptr;
};

// Decodes one file with every lane and checks that they agree.
void DecodeInLanes(Lane* lanes, const uint8_t* data, size_t size, int64_t expected, int version,
                   bool solid) {
  for (int i = 0; i < 2; i++) {
    lanes[i].io.Start(data, size);
    lanes[i].decoder->Decode(version, solid, expected);
    CheckFile(*lanes[i].decoder, lanes[i].io, expected);
  }
  if (lanes[0].io.written != lanes[1].io.written || lanes[0].io.checksum != lanes[1].io.checksum)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  data++;
  size--;
  static Lane lanes[2];
  for (Lane& lane : lanes) {
    if (lane.decoder == nullptr) {
      lane.decoder = new LzDecoderInternals(lane.io);
      lane.decoder->Allocate();
      lane.decoder->vm.SetStepBudget(200000);
      // The decoder keeps a PPM decoder made here (it makes one only when there is none).
      lane.decoder->ppm = new PpmDecoder;
      lane.decoder->ppm->SetInput(&LzDecoderInternals::ReadInputByteOf, lane.decoder);
      lane.decoder->ppm->LimitMemory(kPpmMemoryLimitMb);
    }
    lane.io.chunk = (control & 0x40) ? 1 + (control & 0x0F) : SIZE_MAX;
    lane.io.failAfter = (control & 0x20) && (control & 0x40) ? 3 + (control & 0x0F) * 7 : -1;
  }
  size_t firstSize = (control & 0x80) ? size / 2 : size;
  int64_t expected = (control & 0x10) ? int64_t(1) << 20 : 5000 + (control & 0x0F) * 1000;
  DecodeInLanes(lanes, data, firstSize, expected, (control & 0x08) ? 36 : 29, false);
  if (firstSize < size) DecodeInLanes(lanes, data + firstSize, size - firstSize, expected, 29, true);
  return 0;
}

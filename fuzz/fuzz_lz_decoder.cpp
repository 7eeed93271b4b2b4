// Arbitrary packed bytes through the LZ decoder (LZ blocks, filter records, PPM blocks).
// The first byte chooses the file split and the sizes; the rest is packed data for one file,
// or two solid files when it is split. Whatever the data, the decoder hands on no more than the
// file's size (a filtered block may end past it, by at most the filter memory), counts exactly
// what it decodes, and keeps no more than the bounded number of filters waiting.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/lz_decoder.h"

namespace {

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
  void WriteUnpacked(const uint8_t* bytes, size_t count) override {
    written += count;
    if (count > 0) checksum += bytes[0] + bytes[count - 1];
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

void CheckFile(const LzDecoder& decoder, const FuzzIo& io, int64_t expected) {
  // writtenSize counts what was decoded; past the file's size, bytes are not handed on.
  Check(io.written <= uint64_t(decoder.writtenSize), "handed on more than was decoded");
  Check(decoder.writtenSize > expected || io.written == uint64_t(decoder.writtenSize),
        "decoded bytes within the file's size were not handed on");
  Check(int64_t(io.written) <= expected + int64_t(LzFormat::FilterMemorySize), "wrote past the file size");
  Check(decoder.pendingFilters.size() <= LzFormat::FilterMaxPending, "too many filters waiting");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  data++;
  size--;
  static FuzzIo io;
  static LzDecoder* decoder = nullptr;
  if (decoder == nullptr) {
    decoder = new LzDecoder(io);
    decoder->AllocateWindow();
    decoder->vm.SetStepBudget(200000);
  }
  size_t firstSize = (control & 0x80) ? size / 2 : size;
  io.chunk = (control & 0x40) ? 1 + (control & 0x0F) : SIZE_MAX;
  io.failAfter = (control & 0x20) && (control & 0x40) ? 3 + (control & 0x0F) * 7 : -1;
  int64_t expected = (control & 0x10) ? int64_t(1) << 20 : 5000 + (control & 0x0F) * 1000;

  io.data = data;
  io.size = firstSize;
  io.pos = 0;
  decoder->expectedSize = expected;
  io.written = 0;
  decoder->Decode((control & 0x08) ? 36 : 29, false);
  CheckFile(*decoder, io, expected);
  if (firstSize < size) {
    io.data = data + firstSize;
    io.size = size - firstSize;
    io.pos = 0;
    io.written = 0;
    decoder->expectedSize = expected;
    decoder->Decode(29, true);
    CheckFile(*decoder, io, expected);
  }
  io.written = 0;
  return 0;
}

// LZ compressor and decoder round trip: the input (after a control byte) is compressed at a
// level the control byte chooses, as one file or as two files of one solid stream, decoded, and
// must come back byte for byte. The decoded bytes go into a buffer that ends right before an
// inaccessible page, so a decoder writing one byte too many faults at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/lz_decoder.h"
#include "encode/lz_encoder.h"

namespace {

// Memory for n bytes whose end touches a page that cannot be read or written.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t n) {
    page = size_t(sysconf(_SC_PAGESIZE));
    room = (n + page - 1) / page * page;
    base = static_cast<uint8_t*>(
        mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) abort();
    if (mprotect(base + room, page, PROT_NONE) != 0) abort();
    data = base + room - n;
  }
  ~GuardedBuffer() { munmap(base, room + page); }
  uint8_t* data;

 private:
  uint8_t* base;
  size_t page, room;
};

class RoundTripIo : public UnpackIo {
 public:
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = packed->size() - pos;
    if (n > size_t(count)) n = size_t(count);
    memcpy(buffer, packed->data() + pos, n);
    pos += n;
    return int(n);
  }
  bool WriteUnpacked(const uint8_t* bytes, size_t count) override {
    if (count > room - written) {
      fprintf(stderr, "decoder wrote %zu bytes past the %zu expected\n", count - (room - written), room);
      abort();
    }
    memcpy(out + written, bytes, count);  // the guard page catches a check that is wrong
    written += count;
    return true;
  }
  const std::vector<uint8_t>* packed = nullptr;
  size_t pos = 0;
  uint8_t* out = nullptr;
  size_t room = 0;
  size_t written = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "round trip failed: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  data++;
  size--;
  int level = LzEncoder::MinLevel + control % (LzEncoder::MaxLevel - LzEncoder::MinLevel + 1);
  static LzEncoder* encoders[LzEncoder::MaxLevel + 1] = {};
  if (!encoders[level]) {
    encoders[level] = new LzEncoder();
    Check(encoders[level]->Init(level, 0x10000), "encoder init");
  }
  LzEncoder& encoder = *encoders[level];
  static RoundTripIo io;
  static LzDecoder* decoder = nullptr;
  if (!decoder) {
    decoder = LzDecoder::Create(io).release();
  }

  // One file, or two files of one solid stream split where the control byte says.
  size_t split = (control & 0x80) ? size * ((control >> 3) & 0x0F) / 16 : size;
  const size_t parts[2] = {split, size - split};
  size_t from = 0;
  for (int k = 0; k < 2; k++) {
    size_t n = parts[k];
    if (k == 1 && !(control & 0x80)) break;
    std::vector<uint8_t> packed;
    encoder.BeginFile(k == 1);
    Check(encoder.EncodeFile(data + from, n, &packed), "compressor refused its input");
    GuardedBuffer out(n);
    io.packed = &packed;
    io.pos = 0;
    io.out = out.data;
    io.room = n;
    io.written = 0;
    decoder->Decode(LzEncoder::UnpackVersion, k == 1, int64_t(n));
    Check(io.written == n, "decoded size differs");
    Check(uint64_t(decoder->WrittenSize()) == n, "decoder's count differs from what it wrote");
    Check(n == 0 || memcmp(out.data, data + from, n) == 0, "decoded bytes differ");
    from += n;
  }
  return 0;
}

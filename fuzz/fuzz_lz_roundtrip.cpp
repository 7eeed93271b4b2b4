// LZ compressor and decoder round trip: the input (after a control byte) is compressed at a
// level the control byte chooses, as one file or as two files of one solid stream, decoded, and
// must come back byte for byte. The decoded bytes go into a buffer that ends right before an
// inaccessible page, so a decoder writing one byte too many faults at once.
//
// With the control byte's bit 6 set, the rest of the input is not the data but a program that
// builds it: long copies from near and far distances (with a few bytes changed along the way),
// copies at the distances used last, runs and literal stretches, up to 1 MB. Short inputs then
// reach what only large, repetitive data reaches: matches of the longest lengths at distances
// of every class, recent distances that repeat for hundreds of bytes, forced matches, table
// blocks cut at level 5. Built with the checking encoder (KIV_CHECKED_ENCODER), a parser fault
// ends the run at the token that carries it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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

// Builds up to kMaxBuilt bytes from the program in [p, end).
constexpr size_t kMaxBuilt = size_t(1) << 20;

void Build(const uint8_t* p, const uint8_t* end, std::vector<uint8_t>* out) {
  uint32_t recent[4] = {1, 2, 3, 4};
  auto next = [&]() -> uint32_t { return p < end ? *p++ : 0; };
  while (p < end && out->size() < kMaxBuilt) {
    uint8_t op = uint8_t(next());
    uint32_t length = 0, distance = 0;
    switch (op & 7) {
      case 0: case 1: {  // literal stretch: the next bytes as they are
        size_t n = 1 + (op >> 3);
        for (size_t i = 0; i < n && p < end; i++) out->push_back(*p++);
        continue;
      }
      case 2:  // run of one byte
        length = 2 + (next() << 4 | (op >> 3));
        out->insert(out->end(), std::min<size_t>(length, kMaxBuilt - out->size()), uint8_t(next()));
        continue;
      case 3: case 4:  // copy from a near distance (below 0x2000), long
        distance = 1 + ((next() << 8 | next()) & 0x1FFF);
        length = 2 + (next() << 3 | (op >> 5)) * 3;
        break;
      case 5:  // copy from a far distance, up to the largest window
        distance = 1 + ((next() << 16 | next() << 8 | next()) & 0x3FFFFF);
        length = 2 + (next() << 4 | (op >> 4)) * 2;
        break;
      default:  // copy at one of the last four distances
        distance = recent[(op >> 3) & 3];
        length = 2 + (next() << 2 | (op >> 6)) * 2;
        break;
    }
    if (out->empty()) continue;
    if (distance > out->size()) distance = uint32_t(out->size());
    for (int k = 3; k > 0; k--) recent[k] = recent[k - 1];
    recent[0] = distance;
    // Every `every`-th byte of the copy is changed by `change` (0: none), as real data changes
    // a counter or an address in each record it repeats.
    uint32_t every = next(), change = next() & 0x0F;
    length = std::min<uint32_t>(length, uint32_t(kMaxBuilt - out->size()));
    for (uint32_t i = 0; i < length; i++) {
      uint8_t b = (*out)[out->size() - distance];
      if (change && every && i % (every + 1) == every) b = uint8_t(b + change);
      out->push_back(b);
    }
  }
}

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
  bool built = (control & 0x40) != 0;
  // Built data uses the largest window (far distances), raw inputs a small one.
  static LzEncoder* encoders[2][LzEncoder::MaxLevel + 1] = {};
  LzEncoder*& made = encoders[built][level];
  if (!made) {
    made = new LzEncoder();
    Check(made->Init(level, built ? 0x400000 : 0x10000), "encoder init");
  }
  LzEncoder& encoder = *made;
  static std::vector<uint8_t> buildBuffer;
  if (built) {
    buildBuffer.clear();
    Build(data, data + size, &buildBuffer);
    data = buildBuffer.data();
    size = buildBuffer.size();
  }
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

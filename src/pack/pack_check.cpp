#include "pack/pack_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypt/crc32.h"
#include "decode/lz_decoder.h"
#include "decode/unpack_io.h"
#include "sys/thread.h"

namespace {

// The unpack version every packed file is decoded with before encryption changes its number.
constexpr int kUnpackVersion = 29;
// Packed bytes waiting for the stream's decoding thread; the packer waits while more are.
constexpr size_t kQueueLimit = size_t(4) << 20;

}  // namespace

// The decoder's input and output. Whole files read from memory and compare the output with
// the input as it comes; streamed files read from a queue that the packing thread fills.
struct PackCheck::State : UnpackIo {
  std::unique_ptr<LzDecoder> decoder;
  bool decoderFailed = false;

  // Input: a memory range, or the queue.
  const uint8_t* packed = nullptr;
  size_t packedLeft = 0;
  bool queued = false;
  SysLock lock;
  SysSignal changed;
  std::vector<uint8_t> queue;
  size_t queueHead = 0;
  bool closed = false;    // no more bytes will come
  bool finished = false;  // the decoding thread has returned

  // Output: compared with `expected` (whole files), and counted and checksummed.
  const uint8_t* expected = nullptr;
  uint64_t expectedSize = 0;
  uint64_t written = 0;
  uint32_t crc = 0xFFFFFFFFu;
  bool differs = false;

  // The stream's thread and what it decodes.
  SysThread* thread = nullptr;
  bool solid = false;
  bool decodeOk = false;

  bool MakeDecoder() {
    if (!decoder && !decoderFailed) {
      decoder = LzDecoder::Create(*this);
      decoderFailed = !decoder;
    }
    return decoder != nullptr;
  }

  void StartOutput(const uint8_t* data, uint64_t size) {
    expected = data;
    expectedSize = size;
    written = 0;
    crc = 0xFFFFFFFFu;
    differs = false;
  }

  int ReadPacked(uint8_t* buffer, int count) override {
    if (!queued) {
      size_t n = packedLeft < size_t(count) ? packedLeft : size_t(count);
      memcpy(buffer, packed, n);
      packed += n;
      packedLeft -= n;
      return int(n);
    }
    SysLocked hold(lock);
    while (queueHead == queue.size() && !closed) changed.Wait(lock);
    size_t n = queue.size() - queueHead;
    if (n > size_t(count)) n = size_t(count);
    memcpy(buffer, queue.data() + queueHead, n);
    queueHead += n;
    if (queueHead == queue.size()) {
      queue.clear();
      queueHead = 0;
    }
    changed.WakeAll();
    return int(n);
  }

  bool WriteUnpacked(const uint8_t* data, size_t size) override {
    if (expected) {
      if (written + size > expectedSize || memcmp(expected + written, data, size) != 0) {
        differs = true;
        return false;  // decoding ends here: the file is wrong already
      }
    } else {
      crc = Crc32Update(crc, data, size);
    }
    written += size;
    return true;
  }

  static void Decode(void* context) {
    State* s = static_cast<State*>(context);
    bool ok = s->decoder->Decode(kUnpackVersion, s->solid, INT64_MAX);
    SysLocked hold(s->lock);
    s->decodeOk = ok;
    s->finished = true;
    s->changed.WakeAll();
  }
};

PackCheck::PackCheck() : state(new State) {}

PackCheck::~PackCheck() {
  if (state->thread) EndStream(0, 0);
}

bool PackCheck::CheckFile(const uint8_t* packed, size_t packedSize, bool solid, const uint8_t* data,
                          size_t size) {
  State& s = *state;
  if (!s.MakeDecoder()) return false;
  s.queued = false;
  s.packed = packed;
  s.packedLeft = packedSize;
  s.StartOutput(data, size);
  bool ok = s.decoder->Decode(kUnpackVersion, solid, int64_t(size));
  s.expected = nullptr;
  return ok && !s.differs && s.written == size && s.decoder->WrittenSize() == int64_t(size);
}

void PackCheck::BeginStream(bool solid) {
  State& s = *state;
  if (s.thread) EndStream(0, 0);
  s.queued = true;
  s.queue.clear();
  s.queueHead = 0;
  s.closed = false;
  s.finished = false;
  s.decodeOk = false;
  s.solid = solid;
  s.StartOutput(nullptr, 0);
  if (s.MakeDecoder()) s.thread = SysStartThread(State::Decode, &s);
}

void PackCheck::FeedStream(const uint8_t* packed, size_t size) {
  State& s = *state;
  if (!s.thread || size == 0) return;
  SysLocked hold(s.lock);
  // Wait for room; bytes for a decoder that has already ended are of no use.
  while (!s.finished && s.queue.size() - s.queueHead >= kQueueLimit) s.changed.Wait(s.lock);
  if (s.finished) return;
  s.queue.insert(s.queue.end(), packed, packed + size);
  s.changed.WakeAll();
}

bool PackCheck::EndStream(uint64_t size, uint32_t crc) {
  State& s = *state;
  if (!s.thread) return false;
  {
    SysLocked hold(s.lock);
    s.closed = true;
    s.changed.WakeAll();
  }
  SysJoinThread(s.thread);
  s.thread = nullptr;
  s.queued = false;
  return s.decodeOk && s.written == size && ~s.crc == crc && s.decoder->WrittenSize() == int64_t(size);
}

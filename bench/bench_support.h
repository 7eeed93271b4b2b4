// Helpers shared by the benchmarks: processor time, whole files, and a decoder input/output
// over memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "decode/unpack_io.h"

using Bytes = std::vector<uint8_t>;

// Processor time of this process: the benchmark machine is shared, so wall time says little.
inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Reads a file (at most limit bytes of it).
inline bool ReadFile(const std::string& path, Bytes* out, size_t limit = size_t(-1)) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while (out->size() < limit && (n = fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
  if (out->size() > limit) out->resize(limit);
  fclose(f);
  return true;
}

// Packed bytes from memory in, unpacked bytes into a buffer sized by the caller.
class MemoryIo : public UnpackIo {
 public:
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(packed->size() - pos, static_cast<size_t>(count));
    memcpy(buffer, packed->data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  bool WriteUnpacked(const uint8_t* data, size_t size) override {
    if (written + size <= out.size()) memcpy(out.data() + written, data, size);
    written += size;
    if (withCrc) crc = Crc32Update(crc, data, size);  // as the extraction pays it
    return true;
  }
  const Bytes* packed = nullptr;
  bool withCrc = false;
  uint32_t crc = 0xFFFFFFFFu;
  size_t pos = 0;
  Bytes out;
  size_t written = 0;
};

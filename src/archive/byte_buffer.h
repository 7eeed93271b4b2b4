// A growable byte buffer. It grows to capacity + capacity / 4 + 32 bytes, or to the needed size
// when that is more. Sizes an archive chooses go through TryResize, which returns false when the
// memory is not there (the caller stops its run: "Not enough memory"); the other calls are for
// small, bounded sizes, and their failure ends the process at once like a failed operator new.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/run_context.h"

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { free(bytes); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept { Swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    Swap(other);
    return *this;
  }

  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  uint8_t& operator[](size_t i) { return bytes[i]; }
  const uint8_t& operator[](size_t i) const { return bytes[i]; }

  void Reserve(size_t needed) {
    if (needed <= capacity) return;
    size_t grown = capacity + capacity / 4 + 32;
    if (!Reallocate(grown > needed ? grown : needed)) EndOutOfMemory();
  }
  void Resize(size_t n) {
    Reserve(n);
    count = n;
  }
  bool TryResize(size_t n) {
    if (n > capacity && !Reallocate(n)) return false;
    count = n;
    return true;
  }
  void Append(const void* p, size_t n) {
    Reserve(count + n);
    if (n) memcpy(bytes + count, p, n);
    count += n;
  }
  void Push(uint8_t b) { Append(&b, 1); }
  void Clear() { count = 0; }
  void Release() {
    free(bytes);
    bytes = nullptr;
    count = capacity = 0;
  }

 private:
  bool Reallocate(size_t target) {
    uint8_t* p = static_cast<uint8_t*>(realloc(bytes, target));
    if (!p) return false;
    bytes = p;
    capacity = target;
    return true;
  }
  void Swap(ByteBuffer& o) {
    uint8_t* b = bytes; bytes = o.bytes; o.bytes = b;
    size_t c = count; count = o.count; o.count = c;
    size_t k = capacity; capacity = o.capacity; o.capacity = k;
  }
  uint8_t* bytes = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

/*
 * Keeps one slot per 18-bit hash of the 32 bytes at a position, holding the latest position
 * recorded with that hash. Find reads the slot, overwrites it with pos and compares bytes against
 * the previous holder. Reset must come first, since it sizes the table and sets every slot to -1.
 */
#include "encode/ppm_match_finder.h"

#include <cstring>

namespace {
constexpr int kHashBits = 18;
}

void PpmMatchFinder::Reset(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  head_.assign(size_t(1) << kHashBits, -1);
}

uint32_t PpmMatchFinder::Hash(size_t pos) const {
  uint32_t h = 0;
  for (uint32_t k = 0; k < kHashBytes; k += 4) {
    uint32_t w;
    std::memcpy(&w, data_ + pos + k, 4);
    h = (h ^ w) * 2654435761u;
  }
  return h >> (32 - kHashBits);
}

void PpmMatchFinder::Insert(size_t pos) {
  if (pos + kHashBytes <= size_ && pos < 0x7FFFFFFF) head_[Hash(pos)] = static_cast<int32_t>(pos);
}

uint32_t PpmMatchFinder::Find(size_t pos, uint32_t maxDistance, uint32_t maxLength,
                              uint32_t* distance) {
  if (pos + kHashBytes > size_ || pos >= 0x7FFFFFFF) return 0;
  uint32_t h = Hash(pos);
  int32_t candidate = head_[h];
  head_[h] = static_cast<int32_t>(pos);
  if (candidate < 0 || pos - size_t(candidate) > maxDistance) return 0;
  const uint8_t* a = data_ + candidate;
  const uint8_t* b = data_ + pos;
  size_t limit = size_ - pos < maxLength ? size_ - pos : maxLength;
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  // A hash collision can yield a candidate that shares fewer than 32 bytes, and such short repeats
  // are rejected.
  if (n < kHashBytes) return 0;
  *distance = static_cast<uint32_t>(pos - size_t(candidate));
  return static_cast<uint32_t>(n);
}

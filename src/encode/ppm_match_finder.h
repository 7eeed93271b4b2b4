// Long repeats for the PPM encoder: finds, at a position of the data being encoded, an earlier
// occurrence of the next bytes that is long enough to be sent as a copy (escape 4) rather than
// coded byte by byte. Only long repeats are worth it: a copy costs several coded symbols and
// leaves the model in the context it had before the copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class PpmMatchFinder {
 public:
  static constexpr uint32_t kHashBytes = 32;  // shortest repeat the finder can see

  // Starts over on new data; positions refer to it.
  void Reset(const uint8_t* data, size_t size);
  // The longest repeat found for `pos` (one candidate per hash), at most maxDistance back and
  // at most maxLength long. Returns its length (0 if none) and stores its distance. Records pos.
  uint32_t Find(size_t pos, uint32_t maxDistance, uint32_t maxLength, uint32_t* distance);
  // Records pos without looking for a repeat.
  void Insert(size_t pos);

 private:
  uint32_t Hash(size_t pos) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<int32_t> head_;
};

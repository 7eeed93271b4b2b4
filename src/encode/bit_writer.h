// BitWriter: appends bit fields most significant bit first, the order in which the decoder's
// BitReader consumes them. Bytes go to a caller-owned std::vector.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Appends the low `count` bits of value (count 0..32), highest of them first.
  void Put(uint32_t value, int count) {
    if (count <= 0) return;
    if (count > 24) {
      Put(value >> 16, count - 16);
      Put(value & 0xFFFF, 16);
      return;
    }
    acc_ = (acc_ << count) | (value & ((1u << count) - 1));
    accBits_ += count;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> accBits_));
    }
  }
  // Pads with zero bits up to the next byte boundary.
  void AlignToByte() {
    if (accBits_ > 0) Put(0, 8 - accBits_);
  }
  // Bits written so far, counting the ones not yet stored as a full byte.
  uint64_t BitCount() const { return static_cast<uint64_t>(out_->size()) * 8 + accBits_; }
  // Bits of the last, incomplete byte (0..7).
  int PendingBits() const { return accBits_; }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
};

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
    if (accBits_ >= 32) {
      accBits_ -= 32;
      uint32_t word = static_cast<uint32_t>(acc_ >> accBits_);
      size_t n = out_->size();
      out_->resize(n + 4);
      uint8_t* p = out_->data() + n;
      p[0] = static_cast<uint8_t>(word >> 24);
      p[1] = static_cast<uint8_t>(word >> 16);
      p[2] = static_cast<uint8_t>(word >> 8);
      p[3] = static_cast<uint8_t>(word);
    }
  }
  // Pads with zero bits up to the next byte boundary and stores every pending byte: after it
  // the vector holds all bits written.
  void AlignToByte() {
    if (accBits_ & 7) Put(0, 8 - (accBits_ & 7));
    while (accBits_ >= 8) {
      accBits_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> accBits_));
    }
  }
  // Bits written so far, counting the ones not yet stored.
  uint64_t BitCount() const { return static_cast<uint64_t>(out_->size()) * 8 + accBits_; }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
};

// PPM blocks: the block header and the byte-by-byte decoding with the shared PPM model and the
// range decoder. The model and its memory live on across blocks and solid files until a header
// asks for a new model (or for order 1, which drops the memory).
#pragma once
#include <cstdint>

#include "decode/ppm_model.h"
#include "decode/ppm_range_decoder.h"

class PpmDecoder {
 public:
  // The model order a header's order code (flags AND 0x1F) stands for: 1..16, then 19..64.
  static int OrderFromCode(int code);

  PpmDecoder() = default;
  PpmDecoder(const PpmDecoder&) = delete;
  PpmDecoder& operator=(const PpmDecoder&) = delete;

  void SetInput(PpmRangeDecoder::ReadByteFn readByte, void* source) {
    coder.readByte = readByte;
    coder.source = source;
  }

  // Reads a PPM block header from the next input byte on and prepares the model and the range
  // decoder. A header that carries a new escape byte stores it in commandByte. False when there
  // is no model to continue or the header asks for order 1 (the memory is then freed).
  bool BeginBlock(int32_t* commandByte);
  // After BeginBlock failed: because the model's memory could not be had (not damaged data).
  bool OutOfMemory() const { return outOfMemory; }
  // 0..255, or -1 when the model or the data is damaged.
  int DecodeByte();
  void Discard() { model.Allocator().Discard(); }
  // A header asking for more model memory than this many MB gets this much (default: the
  // format's 256, i.e. no limit). For harnesses whose allocator pays for memory never touched.
  void LimitMemory(int megabytes) { memoryLimitMb = megabytes; }

  PpmModel model;
  PpmRangeDecoder coder;

 private:
  bool outOfMemory = false;
  int memoryLimitMb = 256;
};

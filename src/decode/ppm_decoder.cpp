/*
 * Starts PPM blocks from their header bytes and decodes bytes through the shared model and range
 * decoder. BeginBlock must succeed before DecodeByte yields data.
 */
#include "decode/ppm_decoder.h"

#include "decode/lz_format.h"
#include "decode/ppm_model_coding.h"

int PpmDecoder::OrderFromCode(int code) {
  int order = (code & LzFormat::PpmHeaderOrderMask) + 1;
  // Codes 0..15 give orders 1..16, and higher codes step by 3: code 16 gives 19 and code 31 gives
  // 64.
  if (order > 16) order = 16 + (order - 16) * 3;
  return order;
}

bool PpmDecoder::BeginBlock(int32_t* commandByte) {
  outOfMemory = false;
  const uint8_t flags = coder.readByte(coder.source);
  const bool newModel = (flags & LzFormat::PpmHeaderNewModel) != 0;
  int memoryMb = 0;
  if (newModel) {
    memoryMb = coder.readByte(coder.source) + 1;
    // The header's request is capped by the value from LimitMemory before the arena is reserved.
    if (memoryMb > memoryLimitMb) memoryMb = memoryLimitMb;
  } else if (!model.HasModel()) {
    return false;
  }
  if (flags & LzFormat::PpmHeaderCommandByte) *commandByte = coder.readByte(coder.source);
  coder.Start();
  if (newModel) {
    const int order = OrderFromCode(flags);
    if (order == 1) {
      model.Allocator().Discard();
      return false;
    }
    outOfMemory = !model.Allocator().ReserveArena(memoryMb);
    if (outOfMemory) return false;
    model.OpenModel(order);
  }
  return model.currentContext != 0;
}

int PpmDecoder::DecodeByte() {
  if (!model.HasModel()) return -1;
  return model.CodeByte(coder, 0);
}

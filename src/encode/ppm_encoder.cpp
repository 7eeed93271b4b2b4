/*
 * Turns bytes into PPM block output. BeginBlock writes the header and opens or continues the
 * model; literals, copies, runs and commands then each pass through Code, which feeds the model
 * and range coder and latches a failure for the rest of the block. Alongside, outPos and
 * flushedPos follow the decoder's write and flush positions so that no copy fills the free window
 * part. EndFile or EndBlock writes the closing command and flushes the coder; Code refuses
 * anything outside a block.
 */
#include "encode/ppm_encoder.h"

#include "decode/lz_format.h"
#include "decode/ppm_model_coding.h"

namespace {
constexpr uint32_t kWindowMask = LzFormat::WindowMask;
}

// Orders 2..16 give codes 1..15; above that, code 16 + k stands for order 19 + 3k, rounded down:
// order 20 gives code 16 and 64 gives code 31.
int PpmEncoder::OrderCode(int order) {
  if (order < 2) return -1;
  if (order > 64) order = 64;
  if (order <= 16) return order - 1;
  // 19 + 3k stands for code 16 + k
  int k = (order - 19) / 3;
  // Integer division truncates toward zero, so orders 17 and 18 would give k = 0; this sends them
  // to code 15, order 16.
  if (order < 19) k = -1;
  return k < 0 ? 15 : 16 + k;
}

int PpmEncoder::PickCommandByte(const uint8_t* data, size_t size) {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  // Only a strictly smaller count replaces best, so ties go to the smallest byte value.
  int best = 0;
  for (int b = 1; b < 256; ++b) {
    if (counts[b] < counts[best]) best = b;
  }
  return best;
}

PpmEncoder::PpmEncoder(std::vector<uint8_t>* out) : out(out) { coder.out = out; }

void PpmEncoder::ResetStream() {
  commandByte = LzFormat::PpmDefaultCommandByte;
  outPos = flushedPos = 0;
}

bool PpmEncoder::BeginBlock(const PpmBlockOptions& options) {
  if (inBlock) return false;
  uint8_t flags = LzFormat::PpmHeaderMark;
  int code = OrderCode(options.order);
  if (options.newModel) {
    // The memory size is written as memoryMb - 1 in one byte, so 1..256 fits 0..255.
    if (code < 0 || options.memoryMb < 1 || options.memoryMb > 256) return false;
    flags |= LzFormat::PpmHeaderNewModel | static_cast<uint8_t>(code);
  } else if (!model.HasModel()) {
    return false;
  }
  // Any value outside 0..255, such as the default -1, keeps the current escape byte and writes no
  // header byte for it.
  bool newCommand = options.commandByte >= 0 && options.commandByte <= 255;
  if (newCommand) flags |= LzFormat::PpmHeaderCommandByte;
  out->push_back(flags);
  if (options.newModel) out->push_back(static_cast<uint8_t>(options.memoryMb - 1));
  if (newCommand) {
    out->push_back(static_cast<uint8_t>(options.commandByte));
    commandByte = options.commandByte;
  }
  coder.Start();
  if (options.newModel) {
    // Turns the header code back into the order the decoder will open: code 15 gives 16, code 16
    // gives 19, code 31 gives 64.
    int order = code + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    model.Allocator().ReserveArena(options.memoryMb);
    model.OpenModel(order);
  }
  inBlock = true;
  failed = false;
  return true;
}

bool PpmEncoder::Code(int symbol) {
  if (!inBlock || failed) return false;
  // Once failed is set, every later Code returns false until BeginBlock clears it.
  if (model.CodeByte(coder, symbol) != symbol || coder.failed) failed = true;
  return !failed;
}

void PpmEncoder::SimulateStep() {
  // When the distance from the write position ahead to the flushed position drops below the flush
  // margin, the decoder would flush, so the simulated flushed position catches up.
  if (flushedPos != outPos && ((flushedPos - outPos) & kWindowMask) < LzFormat::FlushMargin) {
    flushedPos = outPos;
  }
}

bool PpmEncoder::EncodeLiteral(uint8_t byte) {
  SimulateStep();
  Advance(1);
  if (byte != commandByte) return Code(byte);
  // The escape byte as data becomes escape followed by PpmEscapeLiteral.
  return Code(byte) && Code(LzFormat::PpmEscapeLiteral);
}

bool PpmEncoder::EncodeBytes(const uint8_t* data, size_t size) {
  if (longMatchLength == 0 || size < longMatchLength) {
    for (size_t i = 0; i < size; ++i) {
      if (!EncodeLiteral(data[i])) return false;
    }
    return true;
  }
  // Copies reach back at most a window's length (less the longest copy, to stay clear of it).
  const uint32_t maxDistance = LzFormat::WindowSize - LzFormat::MaxPpmMatchLength - 1;
  finder.Reset(data, size);
  size_t i = 0;
  while (i < size) {
    uint32_t distance = 0;
    uint32_t length = finder.Find(i, maxDistance, 1u << 20, &distance);
    if (length < longMatchLength) {
      if (!EncodeLiteral(data[i])) return false;
      ++i;
      continue;
    }
    uint32_t left = length;
    if (distance == 1) {
      // A run of at most bias + 255 bytes is sent each step; a remainder under the run bias stays
      // uncovered and is coded from the next position on.
      while (left >= LzFormat::PpmRunLengthBias) {
        uint32_t n = left < LzFormat::PpmRunLengthBias + 255 ? left : LzFormat::PpmRunLengthBias + 255;
        if (!EncodeRun(n)) return false;
        left -= n;
      }
    } else {
      const uint32_t shortest = LzFormat::PpmMatchLengthBias;
      while (left >= shortest) {
        uint32_t most = maxCopyLength < LzFormat::MaxPpmMatchLength ? maxCopyLength : LzFormat::MaxPpmMatchLength;
        uint32_t n = left < most ? left : most;
        // Avoids a tail too short to copy: with limits 32 and 287, 300 bytes go as 268, then 32.
        if (left - n != 0 && left - n < shortest) n = left - shortest;
        if (!EncodeMatch(distance, n)) return false;
        left -= n;
      }
    }
    size_t end = i + (length - left);
    // Positions inside the copied stretch still enter the finder, so later searches can match from
    // them.
    for (size_t t = i + 1; t < end; ++t) finder.Insert(t);
    i = end;
  }
  return true;
}

bool PpmEncoder::EncodeMatch(uint32_t distance, uint32_t length) {
  if (length < LzFormat::PpmMatchLengthBias || length > LzFormat::MaxPpmMatchLength ||
      distance < LzFormat::PpmMatchDistanceBias || distance - 2 > 0xFFFFFF) {
    return false;
  }
  SimulateStep();
  // Equal positions mean all is flushed and the whole window is free; otherwise the free part runs
  // from the write position up to the flushed one.
  uint32_t free = flushedPos == outPos ? LzFormat::WindowSize : (flushedPos - outPos) & kWindowMask;
  // A copy as long as the free part would fill it; the split parts share the distance, so they
  // give the same bytes, and the first part may split again.
  if (length >= free) {
    // Two copies at the same distance give the same bytes; each stays below the free part.
    uint32_t second = LzFormat::PpmMatchLengthBias;
    if (!EncodeMatch(distance, length - second)) return false;
    return EncodeMatch(distance, second);
  }
  Advance(length);
  // The biased distance goes as three bytes, high first, then the biased length as one byte, each
  // through the model.
  uint32_t d = distance - LzFormat::PpmMatchDistanceBias;
  return Code(commandByte) && Code(LzFormat::PpmEscapeMatch) && Code((d >> 16) & 0xFF) &&
         Code((d >> 8) & 0xFF) && Code(d & 0xFF) && Code(length - LzFormat::PpmMatchLengthBias);
}

bool PpmEncoder::EncodeRun(uint32_t length) {
  if (length < LzFormat::PpmRunLengthBias || length > LzFormat::PpmRunLengthBias + 255) return false;
  SimulateStep();
  Advance(length);
  return Code(commandByte) && Code(LzFormat::PpmEscapeRun) &&
         Code(length - LzFormat::PpmRunLengthBias);
}

bool PpmEncoder::EncodeCommand(int code) {
  if (code < 0 || code > 255) return false;
  SimulateStep();
  // A command moves no window position, so Advance is not called.
  return Code(commandByte) && Code(code);
}

// Operand bytes go straight to the model, with no escape check or window step.
bool PpmEncoder::EncodeRaw(uint8_t byte) { return Code(byte); }

bool PpmEncoder::EndFile() {
  if (!EncodeCommand(LzFormat::PpmEscapeEndOfFile)) return false;
  coder.Flush();
  inBlock = false;
  return true;
}

bool PpmEncoder::EndBlock() {
  // Unlike EndFile, this tells the decoder to read a table block next.
  if (!EncodeCommand(LzFormat::PpmEscapeNewTables)) return false;
  coder.Flush();
  inBlock = false;
  return true;
}

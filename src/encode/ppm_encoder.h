// Writes PPM blocks: the block header (escape byte, and for a new model its order and memory),
// then bytes coded with the PPM model shared with the decoder, with the escape byte doubled as
// escape + 1 and the commands that end the file, hand over to a table block, copy or repeat.
//
// One PpmEncoder plays the part of the decoder's state over a whole archive: its model continues
// across blocks and solid files exactly as the decoder's does, and it tracks the escape byte and
// the window positions the decoder will have. Keep one instance for all files of an archive that
// the decoder will see in order (the model's memory keeps old contents when a new model of the
// same size starts, and the model can read them).
//
// The block header is the first byte of a table block: the caller appends it at a byte boundary
// where the decoder will read a table block (the start of a non-solid file, after an LZ end of
// block with the new-tables bit, or after EndBlock here). A solid file continues without a header
// only when the decoder's tables are marked valid; a file that begins with BeginBlock needs them
// marked invalid (a non-solid file, or an LZ end of file with the next-file-tables bit set).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lz_format.h"
#include "decode/ppm_model.h"
#include "encode/ppm_match_finder.h"
#include "encode/range_encoder.h"

struct PpmBlockOptions {
  int order = 6;         // 2..64; orders above 16 are rounded down to 19, 22, ..., 64
  int memoryMb = 16;     // 1..256
  bool newModel = true;  // false continues the model of the previous block
  int commandByte = -1;  // a new escape byte for this block, or -1 to keep the current one
};

class PpmEncoder {
 public:
  // The header's order code for an order (2..64, rounded down to one the header can carry).
  static int OrderCode(int order);
  // The byte that occurs least often in data (the cheapest escape byte).
  static int PickCommandByte(const uint8_t* data, size_t size);

  explicit PpmEncoder(std::vector<uint8_t>* out);
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Where the following blocks go; change it only between blocks.
  void SetOutput(std::vector<uint8_t>* output) {
    out = output;
    coder.out = output;
  }
  // The decoder starts a non-solid file: escape byte 2, window positions 0. The model stays.
  void ResetStream();
  // One file (or the next file of a solid group) as a single block ending with escape + 2.
  bool EncodeFile(const uint8_t* data, size_t size, const PpmBlockOptions& options) {
    return BeginBlock(options) && EncodeBytes(data, size) && EndFile();
  }
  // Appends a block header and starts the range coder. False for options the header cannot
  // carry or when there is no model to continue.
  bool BeginBlock(const PpmBlockOptions& options);
  // Data bytes; the escape byte is written as escape + 1.
  bool EncodeLiteral(uint8_t byte);
  // Data bytes, with repeats of at least the long-match length inside this call's data sent
  // as copies (escape 4, or escape 5 for runs of one byte). One call per file finds the most.
  bool EncodeBytes(const uint8_t* data, size_t size);
  // The shortest repeat sent as a copy (32 and more); 0 codes every byte with the model.
  void SetLongMatchLength(uint32_t length) {
    longMatchLength = length == 0 ? 0 : length < PpmMatchFinder::kHashBytes ? PpmMatchFinder::kHashBytes : length;
  }
  // The longest copy EncodeBytes sends (at most 287). In a stream whose other blocks are LZ
  // blocks the window positions are not tracked here: copies of at most 259 bytes can never
  // fill the decoder's free window part, whatever it is.
  void SetMaxCopyLength(uint32_t length) { maxCopyLength = length; }
  // A copy of length 32..287 from distance 2..0x1000001 (escape 4). A copy that would reach the
  // bytes the decoder has not yet passed on is split in two.
  bool EncodeMatch(uint32_t distance, uint32_t length);
  // length 4..259 copies of the last byte (escape 5).
  bool EncodeRun(uint32_t length);
  // Escape + code, and raw coded bytes for a command's operands (a filter record after code 3).
  bool EncodeCommand(int code);
  bool EncodeRaw(uint8_t byte);
  // Escape + 2 and the coder's final bytes: the end of the file's data.
  bool EndFile();
  // Escape + 0 and the coder's final bytes: a table block (LZ or PPM) follows at a byte boundary.
  bool EndBlock();

  int CommandByte() const { return commandByte; }
  const PpmModel& Model() const { return model; }
  PpmModel& Model() { return model; }

 private:
  bool Code(int symbol);
  // The decoder's flush test before each step, on the simulated window positions.
  void SimulateStep();
  void Advance(uint32_t length) { outPos = (outPos + length) & 0x3FFFFF; }

  std::vector<uint8_t>* out;
  PpmModel model;
  RangeEncoder coder;
  int commandByte = 2;
  bool inBlock = false;
  bool failed = false;
  uint32_t outPos = 0;
  uint32_t flushedPos = 0;
  uint32_t longMatchLength = 64;
  uint32_t maxCopyLength = LzFormat::MaxPpmMatchLength;
  PpmMatchFinder finder;
};

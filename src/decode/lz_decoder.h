// The decoder of unpack versions 29 and 36: LZ blocks coded with Huffman tables and PPM blocks,
// rebuilt in a 4 MB sliding window, with filter records that transform stretches of the output
// before it is written. Packed bytes come from, and unpacked bytes go to, an UnpackIo.
//
// One instance serves a whole extraction run so that solid files continue with the window,
// distances, tables, block mode, PPM model and filters of the previous file.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/bit_reader.h"
#include "decode/filter_vm.h"
#include "decode/huffman_table.h"
#include "decode/lz_format.h"
#include "decode/unpack_io.h"

class PpmDecoder;

class LzDecoder {
 public:
  enum class BlockMode : uint8_t { Lz, Ppm };

  // Makes a decoder with its window and filter memory, or null when memory is short. Nothing
  // else allocates while decoding except the PPM model, whose size a PPM block gives.
  static std::unique_ptr<LzDecoder> Create(UnpackIo& stream);
  virtual ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes one file of unpack version 29 or 36 whose unpacked size is expectedSize; other
  // versions do nothing at all. Damaged data ends decoding early and shows in the checksum and
  // the written size. False only when memory for a PPM model could not be had.
  bool Decode(int unpackVersion, bool solid, int64_t expectedSize);

  // Bytes decoded for the current file (may pass its size by up to the filter memory).
  int64_t WrittenSize() const { return writtenSize; }

  // What the data used since the last ResetUsage (listings tell filtered and PPM data).
  struct Usage {
    uint32_t filtersRun = 0;
    uint32_t lzBlocks = 0;
    uint32_t ppmBlocks = 0;
  };
  const Usage& Used() const { return usage; }
  void ResetUsage() { usage = Usage(); }

 protected:
  // The state and the single steps are open to LzDecoderInternals (decode/lz_decoder_internal.h),
  // for tests that check one rule of the format at a time.
  explicit LzDecoder(UnpackIo& stream);
  // The fallible part of Create: the window (zero-filled, never cleared afterwards) and the
  // filter memory; then resets with solid off.
  bool Allocate();
  void Reset(bool solid);

  // ---- Bit input and tables ----
  bool RefillInput();
  bool ReadTableBlock();

  // ---- Window and output ----
  void CopyMatch(uint32_t length, uint32_t distance);
  void OutputRange(uint32_t start, uint32_t end);
  void OutputBytes(const uint8_t* data, uint32_t size);

  // ---- Filters ----
  bool ReadFilterRecord();     // from the LZ bit input (symbol 257)
  bool ReadFilterRecordPpm();  // from decoded PPM bytes (escape 3)
  bool AddFilter(uint8_t flags, const uint8_t* body, uint32_t bodyLength);
  void FlushWindow();
  void ExecuteFilter(FilterInvocation* invocation);
  void ClearFilters();

  // ---- PPM mode (lz_decoder_ppm.cpp) ----
  // Reads a PPM block header from the current (aligned) input byte and prepares the model.
  bool StartPpmBlock();
  // One decoded byte 0..255, or -1 when the model or the data is damaged.
  int DecodePpmByte();
  // Frees the PPM model; called on destruction.
  void ReleasePpm();
  // The PPM decoder's byte input: refills when the position nears the end of the buffer (the
  // result is not looked at) and takes the byte at `position`. Past the buffer it answers 0;
  // the main loop then stops at its next refill.
  uint8_t ReadInputByte() {
    if (input.position > BitReader::BufferSize - LzFormat::InputSafetyMargin) RefillInput();
    if (input.position >= BitReader::BufferSize + 8) return 0;
    return input.buffer[input.position++];
  }
  static uint8_t ReadInputByteOf(void* decoder) { return static_cast<LzDecoder*>(decoder)->ReadInputByte(); }

  // ---- State (names as the format describes them) ----
  UnpackIo& stream;
  BitReader input;
  int32_t inputEnd = 0;
  int32_t inputLimit = 0;

  PpmDecoder* ppm = nullptr;  // created on the first PPM block
  int32_t ppmCommandByte = LzFormat::PpmDefaultCommandByte;

  FilterVm vm;
  std::vector<std::unique_ptr<FilterProgram>> filterPrograms;
  std::vector<std::unique_ptr<FilterInvocation>> pendingFilters;
  size_t pendingRunCount = 0;  // null entries of pendingFilters (invocations that have run)
  size_t programInstructions = 0;  // prepared instructions of all filterPrograms
  std::vector<uint32_t> lastBlockLengths;
  uint32_t lastProgram = 0;

  bool tablesValid = false;
  HuffmanTable literalTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable codeLengthTable;
  uint8_t previousLengths[LzFormat::TableLengthsTotal] = {};

  uint32_t recentDistances[4] = {};
  uint32_t previousMatchDistance = 0;
  uint32_t previousMatchLength = 0;
  uint32_t outPos = 0;
  uint32_t flushedPos = 0;
  BlockMode blockMode = BlockMode::Lz;
  uint8_t* window = nullptr;
  int64_t expectedSize = 0;
  int64_t writtenSize = 0;
  Usage usage;
  bool outOfMemory = false;  // a PPM model could not be had; the file's decoding ended there
  bool outputRefused = false;  // the stream took no more output; decoding ends at the next flush
  // Passes bytes on; a refusal ends the decoding.
  void Emit(const uint8_t* data, size_t size) {
    if (!stream.WriteUnpacked(data, size)) outputRefused = true;
  }
  uint32_t savedLowBits = 0;
  int32_t lowBitsRepeats = 0;

 private:
  enum class Step : uint8_t { Continue, Stop, Return };
  Step DecodeLzRun();
  Step DecodePpmStep();
  bool HandleBlockEnd();
  // Before a copy that would reach bytes not yet passed on (see the note in the .cpp): flushes.
  // False when the flush has written past expectedSize (or was refused) and decoding must end
  // at once.
  bool MakeRoomForCopy(uint32_t length);
  bool ReadFilterBody(uint8_t flags, uint32_t length, bool fromPpm);

  std::vector<uint8_t> filterBody;
  BitReader bodyReader;     // parses filter record bodies
  uint32_t bodyDirty = 0;   // bytes of bodyReader's buffer that may be nonzero
};

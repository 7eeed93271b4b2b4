// The LZ decoder with its state and single steps open, for tests that check one rule of the
// format at a time (a table block, a filter record, a PPM escape) or that set up a state the
// data alone would take long to reach. Engine code uses LzDecoder's public operations only.
#pragma once
#include "decode/lz_decoder.h"

class LzDecoderInternals : public LzDecoder {
 public:
  // Allocate is Create's fallible step; tests call it after constructing.
  explicit LzDecoderInternals(UnpackIo& stream) : LzDecoder(stream) {}
  using LzDecoder::Allocate;

  using LzDecoder::Reset;
  using LzDecoder::RefillInput;
  using LzDecoder::ReadTableBlock;
  using LzDecoder::FlushWindow;
  using LzDecoder::ClearFilters;

  using LzDecoder::input;
  using LzDecoder::inputEnd;
  using LzDecoder::inputLimit;
  using LzDecoder::ppm;
  using LzDecoder::ReadInputByteOf;
  using LzDecoder::ppmCommandByte;
  using LzDecoder::vm;
  using LzDecoder::filterPrograms;
  using LzDecoder::pendingFilters;
  using LzDecoder::tablesValid;
  using LzDecoder::previousLengths;
  using LzDecoder::previousMatchLength;
  using LzDecoder::previousMatchDistance;
  using LzDecoder::lastBlockLengths;
  using LzDecoder::lastProgram;
  using LzDecoder::codeLengthTable;
  using LzDecoder::recentDistances;
  using LzDecoder::outPos;
  using LzDecoder::flushedPos;
  using LzDecoder::blockMode;
  using LzDecoder::window;
  using LzDecoder::expectedSize;
  using LzDecoder::writtenSize;
};

// Content-based filter choice for the compressor.
//
// FilterChoice says which standard filter pays for a file and where:
//
//   kind      StandardFilterNone when no filter pays; otherwise the filter to use.
//   start     offset in the file of the first byte to filter (e.g. the bitmap's pixels, the
//             wave file's sample data, 0 for executables).
//   length    number of bytes from start to filter. Bytes outside [start, start + length) are
//             packed without a filter.
//   maxBlock  the most bytes one filter record may cover. Cut [start, start + length) into
//             consecutive blocks of maxBlock bytes (the last one shorter) and emit one filter
//             record per block; maxBlock is a multiple of the filter's unit (channel count, row
//             width), so every block starts on a sample, pixel or row boundary.
//   params    the registers of each record: params.channels (R0) for Delta and Audio,
//             params.width (R0) and params.firstPos (R1) for Rgb. They are the same for every
//             block. E8, E8E9 and Itanium take their block's offset in the unpacked output
//             (R6, set by the decoder) instead.
//
// A record's block bytes are ForwardFilter(params, block, length, outputOffset) (see
// filter_transforms.h); its program code is StandardFilterProgram(kind) (filter_programs.h).
// ApplyFilterChoice (filter_plan.h) does the cutting and transforming for a whole file and
// lists each block's position in the transformed data and the registers its record sets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/filter_transforms.h"

// A stretch of a program file made of fixed-size records (relocation and symbol tables): Delta
// over the record size pays there, where the x86 filter finds no calls.
struct FilterTable {
  uint64_t start = 0;
  uint64_t length = 0;
  uint32_t channels = 0;  // the record size
};

struct FilterChoice {
  StandardFilterKind kind = StandardFilterNone;
  uint64_t start = 0;
  uint64_t length = 0;
  uint32_t maxBlock = 0;
  FilterParameters params;
  // Tables inside [start, start + length) or elsewhere in the file, not overlapping each other;
  // each is filtered with Delta instead of `kind` (FilteredPieces cuts them out of the range).
  // ApplyFilterChoice does the main range only.
  static constexpr int kMaxTables = 4;
  FilterTable tables[kMaxTables];
  int tableCount = 0;
};

// Looks at the file's bytes (the whole file, or at least its first 64 KB and its size) and
// decides: E8 (E8E9 for code dominated by jumps) for the code of x86 PE and ELF executables and
// libraries (with Delta for the record tables of ELF ones), Itanium for IA-64 ones, Rgb
// for 24-bit uncompressed bitmaps, Audio for 8/16-bit PCM wave data, Delta for data made of
// fixed-size records, or nothing.
// `data` holds `available` bytes from the start of a file of `fileSize` bytes.
FilterChoice ChooseFilter(const uint8_t* data, size_t available, uint64_t fileSize);

// A filter asked for by name (Upcase, Itanium, or any other kind with explicit parameters) over
// a whole file of `fileSize` bytes. kind StandardFilterNone if the parameters do not fit.
FilterChoice RequestFilter(const FilterParameters& params, uint64_t fileSize);

// The Delta channel count (1..32) that makes `data` most compressible, or 0 when none saves
// enough to pay for the filter.
uint32_t ChooseDeltaChannels(const uint8_t* data, size_t size);

// Forward transforms of the standard filters: the compressor applies them to a block before
// packing it, and the decoder's built-in transform with the same registers restores the block
// exactly. Each returns false when the block cannot be represented (size over the filter's limit
// or parameters the decoder cannot invert); the block is then packed without the filter.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/standard_filters.h"

// Largest block each filter transforms (the decoder leaves larger blocks untouched).
constexpr uint32_t kExecutableFilterLimit = 0x3C000 - 1;  // E8, E8E9, Itanium
constexpr uint32_t kDataFilterLimit = 0x1E000 - 1;        // Rgb, Audio, Delta, Upcase

// streamOffset is the block's offset in the unpacked output (the decoder's R6).
bool ForwardE8(const uint8_t* in, uint32_t size, uint32_t streamOffset, bool e9, uint8_t* out);
bool ForwardItanium(const uint8_t* in, uint32_t size, uint32_t streamOffset, uint8_t* out);
// channels is the decoder's R0 (1..size).
bool ForwardDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// width is R0 (bytes per row, a multiple of 3 and at least 6); firstPos is R1.
bool ForwardRgb(const uint8_t* in, uint32_t size, uint32_t width, uint32_t firstPos,
                uint8_t* out);
bool ForwardAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// Folds upper-case ASCII letters; the output is longer than the input (the block length in the
// filter record is out->size(), the decoder's output length is size).
bool ForwardUpcase(const uint8_t* in, uint32_t size, std::vector<uint8_t>* out);

// Registers a filter record must carry for a forward-transformed block.
struct FilterParameters {
  StandardFilterKind kind = StandardFilterNone;
  uint32_t channels = 0;  // Delta, Audio (R0)
  uint32_t width = 0;     // Rgb (R0)
  uint32_t firstPos = 0;  // Rgb (R1)
};

// Applies the forward transform named by params to one block. streamOffset as above.
bool ForwardFilter(const FilterParameters& params, const uint8_t* in, uint32_t size,
                   uint32_t streamOffset, std::vector<uint8_t>* out);

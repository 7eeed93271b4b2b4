// Turns a FilterChoice into what the LZ compressor packs: the file with every filtered block
// forward-transformed, and one entry per block saying where it lies in that data and which
// registers its filter record must set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/filter_chooser.h"

struct FilterBlockPlan {
  uint64_t offset = 0;   // first byte of the block in the transformed data
  uint32_t length = 0;   // bytes of the block in the transformed data (the record's length)
  StandardFilterKind kind = StandardFilterNone;
  uint32_t registers[7] = {};  // R0..R6 the record sets, where registerMask has bit i
  uint8_t registerMask = 0;
};

// Forward-transforms the blocks of `choice` in a file of `size` bytes. streamBase is the
// decoder's output count when the file's first byte is written (0 for a file that starts a
// non-solid stream); E8, E8E9 and Itanium blocks depend on it. A block the forward transform
// refuses stays as it is and gets no entry. With StandardFilterNone, transformed is a copy.
void ApplyFilterChoice(const FilterChoice& choice, const uint8_t* data, size_t size,
                       uint64_t streamBase, std::vector<uint8_t>* transformed,
                       std::vector<FilterBlockPlan>* blocks);

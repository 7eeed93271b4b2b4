// Packs one file with the filter the chooser picks for it: the file is cut into the chooser's
// blocks, each block is forward-transformed and described by an LzFilterBlock, and the
// encoder writes a filter record before each block. Files the chooser leaves alone (and files
// whose blocks cannot be transformed) are packed plain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/filter_chooser.h"
#include "encode/lz_encoder.h"

// Packs data like LzEncoder::EncodeFile (BeginFile must have been called) with `choice`'s
// filter. Returns false only when the encoder refuses the file.
bool EncodeFilteredFile(LzEncoder* encoder, const FilterChoice& choice, const uint8_t* data,
                        size_t size, std::vector<uint8_t>* out);

// The same with the chooser's own choice for the file.
bool EncodeFileWithFilter(LzEncoder* encoder, const uint8_t* data, size_t size,
                          std::vector<uint8_t>* out);

// One solid stream of LZ and PPM files. The decoder reads both kinds of block in one stream
// and keeps its window across them, so each file can take the coder that suits it: text with
// PPM, the rest with LZ (and its filters). The two encoders mirror the decoder's state:
//
//   - LZ files are coded by LzEncoder::EncodeFile as in a pure LZ stream. They end with "keep
//     tables", so a following LZ file goes on with the tables in force.
//   - A PPM file first makes the decoder read a table block (LzEncoder::LeaveTables: the
//     end-of-block symbol with the new-tables bit, unless the decoder reads one anyway), then
//     a PPM block header follows: a new model for the stream's first PPM block, the model of
//     the previous PPM block after that (the decoder keeps it across LZ blocks). The file ends
//     with the PPM end-of-file command, after which the decoder reads a table block again.
//   - Its bytes then join the LZ encoder's history (LzEncoder::AddUncodedFile): the decoder's
//     window holds them, and later LZ files copy from them.
//
// PPM copies stay within 259 bytes here: the PPM encoder does not follow the window positions
// that LZ blocks move, and shorter copies can never fill the decoder's free window part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/lz_encoder.h"
#include "encode/ppm_encoder.h"

// Appends the packed data of one PPM-coded file of the stream to *out. solid: the file
// continues the stream (as for LzEncoder::BeginFile); options.newModel must be set for the
// stream's first PPM file. lz must be initialised.
bool EncodePpmFileInStream(LzEncoder* lz, PpmEncoder* ppm, const uint8_t* data, size_t size,
                           bool solid, const PpmBlockOptions& options, std::vector<uint8_t>* out);

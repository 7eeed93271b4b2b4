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

// A filter choice applied to a file that is packed piece by piece (or whole, as one piece). Each
// piece must end where PieceEnd says, so that no block is cut between two pieces. The choice's
// tables take Delta, the rest of its range its own filter.
class FilteredPieces {
 public:
  // False when the choice cannot be used for a file of fileSize bytes: pack it plain.
  bool Init(const FilterChoice& choice, uint64_t fileSize);
  // The end of a piece that begins at pos and should end near wanted (at least one block
  // longer than pos): wanted, or the start of the block that wanted would cut.
  uint64_t PieceEnd(uint64_t pos, uint64_t wanted) const;
  // Forward-transforms in place the blocks that start in the piece (pos: its offset in the
  // file) and appends their records to *blocks. A block the transform refuses stays plain.
  void Transform(uint8_t* data, size_t size, uint64_t pos, std::vector<LzFilterBlock>* blocks);

 private:
  // One stretch of the file under one filter, cut into blocks of `step` bytes from `start`.
  struct Range {
    uint64_t start, end;
    uint32_t step;
    FilterParameters params;
    int program;  // index in programs_
  };
  bool AddRange(uint64_t start, uint64_t end, uint32_t maxBlock, const FilterParameters& params);
  std::vector<Range> ranges_;  // in file order, not overlapping
  std::vector<uint8_t> programs_[2];
  StandardFilterKind programKinds_[2] = {StandardFilterNone, StandardFilterNone};
  std::vector<uint8_t> transformed_;
};

// Packs data like LzEncoder::EncodeFile (BeginFile must have been called) with `choice`'s
// filter. Returns false only when the encoder refuses the file.
bool EncodeFilteredFile(LzEncoder* encoder, const FilterChoice& choice, const uint8_t* data,
                        size_t size, std::vector<uint8_t>* out);

// The same with the chooser's own choice for the file.
bool EncodeFileWithFilter(LzEncoder* encoder, const uint8_t* data, size_t size,
                          std::vector<uint8_t>* out);

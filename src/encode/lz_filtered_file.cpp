#include "encode/lz_filtered_file.h"

#include <algorithm>
#include <cstring>

#include "encode/filter_programs.h"

namespace {

// Register mask and values a record carries for the filter's parameters.
void SetRegisters(const FilterParameters& params, LzFilterBlock* block) {
  switch (params.kind) {
    case StandardFilterDelta:
    case StandardFilterAudio:
      block->registers[0] = params.channels;
      block->registerMask = 1;
      break;
    case StandardFilterRgb:
      block->registers[0] = params.width;
      block->registers[1] = params.firstPos;
      block->registerMask = 3;
      break;
    default:
      block->registerMask = 0;
      break;
  }
}

}  // namespace

bool FilteredPieces::Init(const FilterChoice& choice, uint64_t size) {
  // Upcase changes the block's length and is left to callers that ask for it explicitly.
  bool usable = choice.kind != StandardFilterNone && choice.kind != StandardFilterUpcase &&
                choice.maxBlock > 0 && choice.length > 0 && choice.start < size &&
                choice.length <= size - choice.start && size <= 0xFFFFFFFFu &&
                StandardFilterProgram(choice.kind, &program_);
  if (!usable) return false;
  params_ = choice.params;
  params_.kind = choice.kind;
  start_ = choice.start;
  end_ = choice.start + choice.length;
  step_ = std::min<uint32_t>(choice.maxBlock, kLzMaxFilterBlock);
  return true;
}

uint64_t FilteredPieces::PieceEnd(uint64_t pos, uint64_t wanted) const {
  if (wanted <= start_ || wanted >= end_) return wanted;
  uint64_t blockStart = start_ + (wanted - start_) / step_ * step_;
  return blockStart > pos ? blockStart : std::min(end_, blockStart + step_);
}

void FilteredPieces::Transform(uint8_t* data, size_t size, uint64_t pos,
                               std::vector<LzFilterBlock>* blocks) {
  uint64_t offset = start_;
  if (pos > start_) offset = start_ + (pos - start_ + step_ - 1) / step_ * step_;
  for (; offset < end_ && offset < pos + size; offset += step_) {
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(step_, end_ - offset));
    if (offset + length > pos + size) break;  // (a file that ended early: the rest stays plain)
    uint8_t* block = data + (offset - pos);
    // The decoder hands each block its offset in the file's output as R6.
    if (ForwardFilter(params_, block, length, static_cast<uint32_t>(offset), &transformed_) &&
        transformed_.size() == length) {
      memcpy(block, transformed_.data(), length);
      LzFilterBlock record;
      record.offset = static_cast<uint32_t>(offset);
      record.length = length;
      record.program = program_.data();
      record.programSize = static_cast<uint32_t>(program_.size());
      SetRegisters(params_, &record);
      blocks->push_back(record);
    }
  }
}

bool EncodeFilteredFile(LzEncoder* encoder, const FilterChoice& choice, const uint8_t* data,
                        size_t size, std::vector<uint8_t>* out) {
  FilteredPieces pieces;
  if (!pieces.Init(choice, size)) return encoder->EncodeFile(data, size, out);
  std::vector<uint8_t> filtered(data, data + size);
  std::vector<LzFilterBlock> blocks;
  pieces.Transform(filtered.data(), size, 0, &blocks);
  return encoder->EncodeFile(filtered.data(), size, out, blocks.data(), blocks.size());
}

bool EncodeFileWithFilter(LzEncoder* encoder, const uint8_t* data, size_t size,
                          std::vector<uint8_t>* out) {
  FilterChoice choice = ChooseFilter(data, size, size);
  return EncodeFilteredFile(encoder, choice, data, size, out);
}

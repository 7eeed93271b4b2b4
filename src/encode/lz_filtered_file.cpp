#include "encode/lz_filtered_file.h"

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

bool EncodeFilteredFile(LzEncoder* encoder, const FilterChoice& choice, const uint8_t* data,
                        size_t size, std::vector<uint8_t>* out) {
  std::vector<uint8_t> program;
  // Upcase changes the block's length and is left to callers that ask for it explicitly.
  bool usable = choice.kind != StandardFilterNone && choice.kind != StandardFilterUpcase &&
                choice.maxBlock > 0 && choice.length > 0 && choice.start < size &&
                choice.length <= size - choice.start && size <= 0xFFFFFFFFu &&
                StandardFilterProgram(choice.kind, &program);
  if (!usable) return encoder->EncodeFile(data, size, out);

  std::vector<uint8_t> filtered(data, data + size);
  std::vector<LzFilterBlock> blocks;
  std::vector<uint8_t> transformed;
  FilterParameters params = choice.params;
  params.kind = choice.kind;
  uint64_t end = choice.start + choice.length;
  for (uint64_t offset = choice.start; offset < end;) {
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(choice.maxBlock, end - offset));
    if (length > kLzMaxFilterBlock) length = kLzMaxFilterBlock;
    // The decoder hands each block its offset in the file's output as R6.
    if (ForwardFilter(params, data + offset, length, static_cast<uint32_t>(offset),
                      &transformed) &&
        transformed.size() == length) {
      memcpy(filtered.data() + offset, transformed.data(), length);
      LzFilterBlock block;
      block.offset = static_cast<uint32_t>(offset);
      block.length = length;
      block.program = program.data();
      block.programSize = static_cast<uint32_t>(program.size());
      SetRegisters(params, &block);
      blocks.push_back(block);
    }
    offset += length;
  }
  return encoder->EncodeFile(filtered.data(), size, out, blocks.data(), blocks.size());
}

bool EncodeFileWithFilter(LzEncoder* encoder, const uint8_t* data, size_t size,
                          std::vector<uint8_t>* out) {
  FilterChoice choice = ChooseFilter(data, size, size);
  return EncodeFilteredFile(encoder, choice, data, size, out);
}

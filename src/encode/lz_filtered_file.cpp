/*
 * Applies a FilterChoice to a file. Init splits the chosen range into non-overlapping ranges in
 * file order: each valid table becomes a Delta range, and the stretches between tables keep the
 * chosen filter. The ranges share at most two distinct filter programs. Each range is cut into
 * fixed-size blocks counted from its start. PieceEnd keeps piece boundaries off block interiors,
 * and Transform filters each piece's blocks in place and emits one LzFilterBlock per block. Those
 * records point into programs_, so the FilteredPieces object must outlive their use.
 */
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

bool FilteredPieces::AddRange(uint64_t start, uint64_t end, uint32_t maxBlock,
                              const FilterParameters& params) {
  if (start >= end) return true;
  int program = 0;
  while (program < 2 && programKinds_[program] != StandardFilterNone && programKinds_[program] != params.kind) program++;
  if (program == 2) return false;
  if (programKinds_[program] == StandardFilterNone) {
    if (!StandardFilterProgram(params.kind, &programs_[program])) return false;
    programKinds_[program] = params.kind;
  }
  ranges_.push_back({start, end, std::min<uint32_t>(maxBlock, kLzMaxFilterBlock), params, program});
  return true;
}

bool FilteredPieces::Init(const FilterChoice& choice, uint64_t size) {
  ranges_.clear();
  programKinds_[0] = programKinds_[1] = StandardFilterNone;
  // Upcase changes the block's length and is left to callers that ask for it explicitly.
  bool usable = choice.kind != StandardFilterNone && choice.kind != StandardFilterUpcase &&
                choice.maxBlock > 0 && choice.length > 0 && choice.start < size &&
                choice.length <= size - choice.start && size <= 0xFFFFFFFFu;
  if (!usable) return false;
  FilterParameters params = choice.params;
  params.kind = choice.kind;
  // The main range with the tables cut out of it, and the tables, in file order.
  uint64_t pos = choice.start, end = choice.start + choice.length;
  for (int i = 0; i < choice.tableCount; i++) {
    const FilterTable& t = choice.tables[i];
    // A table that is empty, narrower than one sample, outside the file or starting before the
    // last added range ends is skipped. The rest of the choice still applies.
    if (t.channels == 0 || t.length < t.channels || t.start > size || t.length > size - t.start ||
        (!ranges_.empty() && t.start < ranges_.back().end)) {
      continue;
    }
    if (t.start > pos && !AddRange(pos, std::min(t.start, end), choice.maxBlock, params)) return false;
    FilterParameters delta;
    delta.kind = StandardFilterDelta;
    delta.channels = t.channels;
    // Delta blocks are the largest multiple of the channel count within kDataFilterLimit, so every
    // block begins on a sample boundary counted from t.start.
    if (!AddRange(t.start, t.start + t.length, kDataFilterLimit / t.channels * t.channels, delta)) return false;
    pos = std::max(pos, t.start + t.length);
  }
  if (pos < end && !AddRange(pos, end, choice.maxBlock, params)) return false;
  return !ranges_.empty();
}

uint64_t FilteredPieces::PieceEnd(uint64_t pos, uint64_t wanted) const {
  for (const Range& r : ranges_) {
    if (wanted <= r.start || wanted >= r.end) continue;
    // wanted lies strictly inside r, so it is rounded down to a block boundary. With start 100,
    // step 50 and end 400: pos 0 and wanted 180 give 150, ending the piece before that block. pos
    // 150 and wanted 180 give 200, the end of the block the piece starts with.
    uint64_t blockStart = r.start + (wanted - r.start) / r.step * r.step;
    return blockStart > pos ? blockStart : std::min(r.end, blockStart + r.step);
  }
  return wanted;
}

void FilteredPieces::Transform(uint8_t* data, size_t size, uint64_t pos,
                               std::vector<LzFilterBlock>* blocks) {
  for (const Range& r : ranges_) {
    uint64_t offset = r.start;
    // Rounds up to the first block boundary inside the piece. With start 100, step 50 and pos 130
    // this gives 150, because the block at 100 began in an earlier piece.
    if (pos > r.start) offset = r.start + (pos - r.start + r.step - 1) / r.step * r.step;
    for (; offset < r.end && offset < pos + size; offset += r.step) {
      uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(r.step, r.end - offset));
      if (offset + length > pos + size) break;  // (a file that ended early: the rest stays plain)
      uint8_t* block = data + (offset - pos);
      // The decoder hands each block its offset in the file's output as R6.
      if (ForwardFilter(r.params, block, length, static_cast<uint32_t>(offset), &transformed_) &&
          transformed_.size() == length) {
        memcpy(block, transformed_.data(), length);
        LzFilterBlock record;
        record.offset = static_cast<uint32_t>(offset);
        record.length = length;
        record.program = programs_[r.program].data();
        record.programSize = static_cast<uint32_t>(programs_[r.program].size());
        SetRegisters(r.params, &record);
        blocks->push_back(record);
      }
    }
  }
}

bool EncodeFilteredFile(LzEncoder* encoder, const FilterChoice& choice, const uint8_t* data,
                        size_t size, std::vector<uint8_t>* out) {
  FilteredPieces pieces;
  if (!pieces.Init(choice, size)) return encoder->EncodeFile(data, size, out);
  // Transform works in place, so the caller's data is copied first. The whole file is one piece at
  // offset 0.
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

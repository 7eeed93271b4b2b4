/*
 * Cuts the filtered range of a file into blocks of at most maxBlock bytes, runs the forward filter
 * on each, and builds the transformed data: the bytes before the range unchanged, then each block
 * filtered (or raw when filtering fails), then the tail. For each filtered block it lists where
 * that block lies in the transformed data and which registers its record sets.
 */
#include "encode/filter_plan.h"

void ApplyFilterChoice(const FilterChoice& choice, const uint8_t* data, size_t size,
                       uint64_t streamBase, std::vector<uint8_t>* transformed,
                       std::vector<FilterBlockPlan>* blocks) {
  transformed->clear();
  blocks->clear();
  uint64_t start = choice.start < size ? choice.start : size;
  uint64_t end = start + choice.length;
  // end < start catches overflow of start + length; both cases clamp to the data size.
  if (end > size || end < start) end = size;
  if (choice.kind == StandardFilterNone || choice.maxBlock == 0) {
    transformed->assign(data, data + size);
    return;
  }
  transformed->reserve(size);
  transformed->insert(transformed->end(), data, data + start);
  std::vector<uint8_t> block;
  for (uint64_t pos = start; pos < end;) {
    // For example, start 1000, length 5000 and maxBlock 2048 give blocks at 1000 (2048 bytes),
    // 3048 (2048) and 5096 (904).
    uint32_t length = uint32_t(end - pos < choice.maxBlock ? end - pos : choice.maxBlock);
    // Output offset of this block: the bytes before it come out unchanged in length (Upcase
    // blocks grow only in the packed data, not in the output).
    uint64_t outputOffset = streamBase + pos;
    if (ForwardFilter(choice.params, data + pos, length, uint32_t(outputOffset), &block)) {
      FilterBlockPlan plan;
      plan.offset = transformed->size();
      // The filtered block may differ in length from the source bytes, so offset and length refer
      // to the transformed data.
      plan.length = uint32_t(block.size());
      plan.kind = choice.kind;
      switch (choice.kind) {
        case StandardFilterDelta:
        case StandardFilterAudio:
          plan.registers[0] = choice.params.channels;
          plan.registerMask = 0x01;
          break;
        case StandardFilterRgb:
          plan.registers[0] = choice.params.width;
          plan.registers[1] = choice.params.firstPos;
          plan.registerMask = 0x03;
          break;
        default:
          break;
      }
      blocks->push_back(plan);
      transformed->insert(transformed->end(), block.begin(), block.end());
    } else {
      // A failed block gets no plan and is copied as it stands.
      transformed->insert(transformed->end(), data + pos, data + pos + length);
    }
    pos += length;
  }
  transformed->insert(transformed->end(), data + end, data + size);
}

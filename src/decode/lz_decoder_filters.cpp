// Filter records of the LZ decoder: reading and scheduling them, and running them over the
// window when it is flushed.
#include <algorithm>
#include <cstring>

#include "decode/byte_order.h"
#include "decode/lz_decoder.h"

using namespace LzFormat;

// Drops every program, waiting invocation and remembered block length; AddFilter also calls it
// when a record gives program number 0, so program numbering starts over.
void LzDecoder::ClearFilters() {
  filterPrograms.clear();
  programInstructions = 0;
  pendingFilters.clear();
  pendingRunCount = 0;
  lastBlockLengths.clear();
  lastProgram = 0;
}

// The flag bits under FilterFlagBodyLengthMask, plus one, give the body length, unless they mark
// an 8-bit field (value plus 7, so 10 gives 17) or a 16-bit field. A false result stops decoding.
bool LzDecoder::ReadFilterRecord() {
  uint8_t flags = uint8_t(input.ReadBits(8));
  uint32_t length = (flags & FilterFlagBodyLengthMask) + 1u;
  if (length == uint32_t(FilterBodyLengthByteCode)) {
    length = input.ReadBits(8) + 7;
  } else if (length == uint32_t(FilterBodyLengthWordCode)) {
    length = input.ReadBits(16);
  }
  filterBody.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    // A failed refill drops the record, except at its last byte, which is then read from
    // whatever the buffer holds.
    if (input.position >= inputEnd - 1 && !RefillInput() && i + 1 < length) return false;
    filterBody[i] = uint8_t(input.ReadBits(8));
  }
  return AddFilter(flags, filterBody.data(), length);
}

// Same layout as ReadFilterRecord, but every byte comes from the PPM model and a 16-bit length is
// high byte first (1 and 2 give 258); any damaged byte drops the record.
bool LzDecoder::ReadFilterRecordPpm() {
  int flags = DecodePpmByte();
  if (flags < 0) return false;
  uint32_t length = (uint32_t(flags) & FilterFlagBodyLengthMask) + 1u;
  if (length == uint32_t(FilterBodyLengthByteCode)) {
    int b = DecodePpmByte();
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == uint32_t(FilterBodyLengthWordCode)) {
    int b1 = DecodePpmByte();
    if (b1 < 0) return false;
    int b2 = DecodePpmByte();
    if (b2 < 0) return false;
    length = uint32_t(b1) * 256 + uint32_t(b2);
  }
  filterBody.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    int b = DecodePpmByte();
    if (b < 0) return false;
    filterBody[i] = uint8_t(b);
  }
  return AddFilter(uint8_t(flags), filterBody.data(), length);
}

bool LzDecoder::AddFilter(uint8_t flags, const uint8_t* body, uint32_t bodyLength) {
  usage.filtersRun++;  // counted where the stream asks for it: the data it covers is this file's
  if (!vm.HasMemory()) return false;  // Allocate gives every decoder its filter memory

  // The body is parsed from a copy of at most 32768 bytes; everything past the body reads as
  // zero bits, also past those 32768 bytes.
  BitReader& r = bodyReader;
  uint32_t copied = std::min<uint32_t>(bodyLength, uint32_t(BitReader::BufferSize));
  memcpy(r.buffer, body, copied);
  // bodyDirty remembers how far the previous body reached, so only the stale tail past this copy
  // is cleared, not the whole buffer.
  if (bodyDirty > copied) memset(r.buffer + copied, 0, bodyDirty - copied);
  bodyDirty = copied;
  r.Rewind();
  auto number = [&r]() -> uint32_t {
    return r.position < BitReader::BufferSize ? r.ReadFilterNumber() : 0;
  };
  auto bits = [&r](int n) -> uint32_t {
    return r.position < BitReader::BufferSize ? r.ReadBits(n) : 0;
  };

  uint32_t n = lastProgram;
  // Without the flag the record reuses the last program. Number 0 clears all filters and defines
  // program 0 anew; any other number is one above the program index.
  if (flags & FilterFlagProgramNumber) {
    uint32_t number0 = number();
    if (number0 == 0) {
      ClearFilters();
      n = 0;
    } else {
      n = number0 - 1;
    }
  }
  // n equal to the program count defines a new program; anything beyond is rejected. Both vectors
  // grow and shrink together.
  if (n > filterPrograms.size() || n > lastBlockLengths.size()) return false;
  // Entries that have run leave the list; beyond the bound of waiting ones the data is corrupt.
  if (pendingRunCount > 0) {
    // std::remove keeps the waiting invocations in order, which FlushWindow relies on to run them
    // in arrival order.
    pendingFilters.erase(std::remove(pendingFilters.begin(), pendingFilters.end(), nullptr),
                         pendingFilters.end());
    pendingRunCount = 0;
  }
  if (pendingFilters.size() >= FilterMaxPending) return false;
  bool isNew = n == filterPrograms.size();
  if (isNew && n >= FilterMaxPrograms) return false;
  lastProgram = n;
  if (isNew) {
    filterPrograms.push_back(std::make_unique<FilterProgram>());
    lastBlockLengths.push_back(0);
  } else {
    filterPrograms[n]->runCount++;
  }
  FilterProgram* program = filterPrograms[n].get();
  // A refused record leaves no half-built invocation behind, and no program without code.
  size_t addedInstructions = 0;
  // Undoes the instruction count and a new program's entries, so a later record may define that
  // number again.
  auto refuse = [&]() {
    programInstructions -= addedInstructions;
    if (isNew) {
      filterPrograms.pop_back();
      lastBlockLengths.pop_back();
    }
    return false;
  };

  auto invocation = std::make_unique<FilterInvocation>();
  invocation->runCount = program->runCount;
  uint32_t start = number();
  if (flags & FilterFlagStartBias) start += FilterStartBias;
  invocation->rangeStart = (outPos + start) & WindowMask;
  invocation->rangeLength = (flags & FilterFlagLength) ? number() : lastBlockLengths[n];
  // Set when the range start, counted from outPos, reaches past flushedPos into bytes still
  // waiting to be written: flushedPos 100 and outPos 60 leave 40 free, so start 50 gives
  // rangeStart 110, among the old bytes. The next flush would take it as begun, so it skips it
  // once.
  invocation->deferOnce =
      flushedPos != outPos && start >= ((flushedPos - outPos) & WindowMask);
  lastBlockLengths[n] = invocation->rangeLength;

  uint32_t* regs = invocation->registers;
  for (int i = 0; i < FilterRegisterCount; i++) regs[i] = 0;
  regs[3] = FilterGlobalAddress;
  regs[4] = invocation->rangeLength;
  regs[5] = invocation->runCount;
  // Bit i of the mask replaces register i with a number from the body; mask 5 sets registers 0 and
  // 2.
  if (flags & FilterFlagRegisters) {
    uint32_t mask = bits(7);
    for (int i = 0; i < FilterRegisterCount; i++) {
      if (mask & (1u << i)) regs[i] = number();
    }
  }

  if (isNew) {
    uint32_t codeSize = number();
    if (codeSize == 0 || codeSize > FilterMaxCodeSize) return refuse();
    std::vector<uint8_t> code(codeSize);
    for (uint32_t i = 0; i < codeSize; i++) code[i] = uint8_t(bits(8));
    vm.ParseProgram(code.data(), codeSize, program);
    size_t instructions = program->code ? program->code->instructions.size() : 0;
    // The parsed instructions of all programs are capped together.
    if (programInstructions + instructions > FilterMaxInstructions) return refuse();
    programInstructions += instructions;
    addedInstructions = instructions;
    size_t staticSize = program->staticData.size();
    // Every invocation of the program shares one immutable copy of its static data; empty or
    // oversized data is not shared.
    if (staticSize >= 1 && staticSize < FilterStaticDataMax) {
      program->sharedStaticData = std::make_shared<const std::vector<uint8_t>>(program->staticData);
    }
    program->staticData = std::vector<uint8_t>();
  }
  invocation->code = program->code;
  invocation->staticData = program->sharedStaticData;

  std::vector<uint8_t>& global = invocation->globalData;
  global.assign(FilterGlobalHeaderSize, 0);
  for (int i = 0; i < FilterRegisterCount; i++) StoreWord(global.data() + 4 * i, regs[i]);
  StoreWord(global.data() + FilterGlobalBlockLength, invocation->rangeLength);
  StoreWord(global.data() + FilterGlobalRunCount, invocation->runCount);
  if (flags & FilterFlagUserData) {
    uint32_t userSize = number();
    if (userSize > FilterMaxUserDataSize) return refuse();
    // The machine sees the global area only: user data past it is read and dropped.
    uint32_t kept = std::min(userSize, FilterGlobalAreaSize - FilterGlobalHeaderSize);
    global.resize(FilterGlobalHeaderSize + kept);
    for (uint32_t i = 0; i < userSize; i++) {
      uint8_t b = uint8_t(bits(8));
      if (i < kept) global[FilterGlobalHeaderSize + i] = b;
    }
  }

  // The new one goes after the others in arrival order.
  pendingFilters.push_back(std::move(invocation));
  return true;
}

// Fills in the written size at run time (register 6 and two global words, low and high halves)
// before running; an invocation without code or a full header yields an empty result instead.
void LzDecoder::ExecuteFilter(FilterInvocation* invocation) {
  if (invocation->globalData.size() < FilterGlobalHeaderSize || !invocation->code) {
    invocation->resultOffset = 0;
    invocation->resultLength = 0;
    return;
  }
  invocation->registers[6] = uint32_t(writtenSize);
  uint8_t* global = invocation->globalData.data();
  StoreWord(global + FilterGlobalWrittenLow, uint32_t(writtenSize));
  StoreWord(global + FilterGlobalWrittenHigh, uint32_t(uint64_t(writtenSize) >> 32));
  vm.RunInvocation(invocation);
}

// Passes on window bytes from flushedPos up to outPos, replacing each waiting filter's range, once
// fully decoded, by its result. A range only partly decoded ends the flush at its start, so the
// next flush revisits it.
void LzDecoder::FlushWindow() {
  uint32_t start = flushedPos;
  uint32_t avail = (outPos - start) & WindowMask;
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    FilterInvocation* filter = pendingFilters[i].get();
    if (filter == nullptr) continue;
    if (filter->deferOnce) {
      filter->deferOnce = false;
      continue;
    }
    uint32_t blockStart = filter->rangeStart;
    uint32_t blockLength = filter->rangeLength;
    // Distance from start to the block start: with start 100 and 50 bytes available, blockStart
    // 120 (20) has begun, while blockStart 90 wraps to a huge value and waits.
    if (((blockStart - start) & WindowMask) >= avail) continue;  // not begun yet
    if (start != blockStart) {
      OutputRange(start, blockStart);
      start = blockStart;
      avail = (outPos - start) & WindowMask;
    }
    if (blockLength > avail) {
      // Not complete yet: everything from its start stays in the window.
      for (size_t j = i; j < pendingFilters.size(); j++) {
        // This flush is the one each later deferred filter was waiting out, though the loop stops
        // before reaching it.
        if (pendingFilters[j]) pendingFilters[j]->deferOnce = false;
      }
      flushedPos = start;
      return;
    }

    uint8_t* memory = vm.Memory();
    // Only the first FilterMemorySize bytes fit the filter memory; a range wrapping past the
    // window end is copied in two parts, e.g. blockStart WindowSize-10 with 30 bytes gives 10,
    // then 20.
    uint32_t toCopy = std::min(blockLength, FilterMemorySize);
    uint32_t firstPart = std::min(toCopy, WindowSize - blockStart);
    memcpy(memory, window + blockStart, firstPart);
    memcpy(memory + firstPart, window, toCopy - firstPart);

    ExecuteFilter(filter);
    const uint8_t* data = vm.ResultData(*filter);
    uint32_t size = filter->resultLength;
    // The slot is nulled, not erased, so indices stay valid during the loop; AddFilter compacts
    // the list later.
    pendingFilters[i].reset();
    pendingRunCount++;

    // Chained filters run on the output of the one before.
    while (i + 1 < pendingFilters.size()) {
      FilterInvocation* next = pendingFilters[i + 1].get();
      // A following filter joins the chain only with the same start, exactly the previous result's
      // length, and no pending deferral.
      if (next == nullptr || next->rangeStart != blockStart || next->rangeLength != size ||
          next->deferOnce) {
        break;
      }
      vm.LoadMemory(0, data, size);
      ExecuteFilter(next);
      data = vm.ResultData(*next);
      size = next->resultLength;
      pendingFilters[++i].reset();
      pendingRunCount++;
    }

    Emit(data, size);
    // Counted in full, not clipped to expectedSize as OutputBytes does, which is how WrittenSize
    // can pass the file size.
    writtenSize += size;
    // Output resumes after the original range, whatever size the filter returned.
    start = (blockStart + blockLength) & WindowMask;
    avail = (outPos - start) & WindowMask;
  }
  OutputRange(start, outPos);
  flushedPos = outPos;
}

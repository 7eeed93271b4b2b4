#include <gtest/gtest.h>

#include "decode/lz_decoder_internal.h"
#include "encode/filter_programs.h"
#include "encode/vm_assembler.h"
#include "lz_stream_builder.h"

using lztest::LzStreamBuilder;
using lztest::MemoryIo;

namespace {

struct Record {
  uint8_t flags = 0;
  uint32_t number = 0;  // with 0x80: 0 clears all, else program + 1
  uint32_t start = 0;
  uint32_t length = 0;  // with 0x20
  uint8_t registerMask = 0;
  uint32_t registers[7] = {};
  std::vector<uint8_t> code;      // only for a program the decoder does not know yet
  std::vector<uint8_t> userData;  // with 0x08
  uint32_t userSize = 0xFFFFFFFF;  // overrides userData.size() when set
  uint32_t codeSize = 0xFFFFFFFF;  // overrides code.size() when set

  std::vector<uint8_t> Body() const {
    lztest::FilterBody b;
    if (flags & 0x80) b.Number(number);
    b.Number(start);
    if (flags & 0x20) b.Number(length);
    if (flags & 0x10) {
      b.Put(registerMask, 7);
      for (int i = 0; i < 7; i++) {
        if (registerMask & (1 << i)) b.Number(registers[i]);
      }
    }
    if (!code.empty() || codeSize != 0xFFFFFFFF) {
      b.Number(codeSize != 0xFFFFFFFF ? codeSize : uint32_t(code.size()));
      b.Bytes(code);
    }
    if (flags & 0x08) {
      b.Number(userSize != 0xFFFFFFFF ? userSize : uint32_t(userData.size()));
      b.Bytes(userData);
    }
    return b.Finish();
  }
};

std::vector<uint8_t> DeltaProgram() {
  std::vector<uint8_t> code;
  EXPECT_TRUE(StandardFilterProgram(StandardFilterDelta, &code));
  return code;
}

// A program whose check byte does not match: it does nothing, the block passes unchanged.
std::vector<uint8_t> IdentityProgram() { return {0x01, 0x00, 0x00}; }

// Writes R6 (the block's output offset), the global word at 0x24, R5 (run count), R0, R4
// (block length) and the first user-data word over the first 24 bytes of the block.
std::vector<uint8_t> ProbeProgram() {
  using namespace VmAsm;
  VmAssembler as;
  as.Emit(VmMov, Abs(0), Reg(6));
  as.Emit(VmMov, Abs(4), Abs(0x3C024));
  as.Emit(VmMov, Abs(8), Reg(5));
  as.Emit(VmMov, Abs(12), Reg(0));
  as.Emit(VmMov, Abs(16), Reg(4));
  as.Emit(VmMov, Abs(20), Abs(0x3C040));
  std::vector<uint8_t> code;
  EXPECT_TRUE(as.Finish(&code));
  return code;
}

// One channel: each output byte is the previous output byte minus the input byte.
std::vector<uint8_t> UndoDelta(std::vector<uint8_t> data) {
  uint8_t prev = 0;
  for (uint8_t& b : data) b = prev = uint8_t(prev - b);
  return data;
}

// A record that defines program 0 with code (0x80, number 1) over a block of length bytes
// (0x20) that starts start bytes ahead.
Record NewProgram(std::vector<uint8_t> code, uint32_t start, uint32_t length) {
  Record r;
  r.flags = 0x80 | 0x20;
  r.number = 1;
  r.start = start;
  r.length = length;
  r.code = std::move(code);
  return r;
}

// Sets R0 (0x10 with register mask 1).
Record WithR0(Record r, uint32_t r0) {
  r.flags |= 0x10;
  r.registerMask |= 1;
  r.registers[0] = r0;
  return r;
}

// The Delta program over one channel.
Record NewDelta(uint32_t start, uint32_t length) {
  return WithR0(NewProgram(DeltaProgram(), start, length), 1);
}

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}

struct Session {
  Session() : dec(io) { dec.Allocate(); }
  std::vector<uint8_t> File(const std::vector<uint8_t>& packed, bool solid = false,
                            int64_t expected = 1 << 30) {
    io.packed = packed;
    io.readPos = 0;
    io.out.clear();
    dec.Decode(29, solid, expected);
    return io.out;
  }
  MemoryIo io;
  LzDecoderInternals dec;
};

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  return v;
}

void PutBytes(LzStreamBuilder& b, const std::vector<uint8_t>& data) {
  for (uint8_t x : data) b.Literal(x);
}

}  // namespace

TEST(LzFilters, DeltaBlockWithStartOffsetsAndReusedLengths) {
  std::vector<uint8_t> raw = Bytes(300, 7);
  LzStreamBuilder b;
  b.FlatTables();
  PutBytes(b, std::vector<uint8_t>(raw.begin(), raw.begin() + 10));
  // Program 0 (Delta), block from 5 bytes ahead, 50 bytes, R0 = 1 channel.
  Record r = NewDelta(5, 50);
  b.FilterRecord(r.flags, r.Body());
  // Same program again without 0x80 and without 0x20: block of the last length (50), start
  // 258 + 2 with the bias bit: bytes 10 + 260 ..
  Record again;
  again.flags = 0x40;
  again.start = 2;
  again = WithR0(again, 1);
  b.FilterRecord(again.flags, again.Body());
  PutBytes(b, std::vector<uint8_t>(raw.begin() + 10, raw.end()));
  b.EndOfFile();

  std::vector<uint8_t> want = raw;
  std::vector<uint8_t> first = UndoDelta(std::vector<uint8_t>(raw.begin() + 15, raw.begin() + 65));
  std::copy(first.begin(), first.end(), want.begin() + 15);
  // The second block needs 50 bytes from 270 but the data ends at 300: it stays in the window.
  want.resize(270);
  Session s;
  EXPECT_EQ(s.File(b.Finish()), want);
  ASSERT_EQ(s.dec.filterPrograms.size(), 1u);
  EXPECT_EQ(s.dec.filterPrograms[0]->runCount, 1u);
  EXPECT_EQ(s.dec.lastBlockLengths[0], 50u);
  EXPECT_EQ(s.dec.flushedPos, 270u);

  // The next solid file completes the held block and writes it first.
  LzStreamBuilder c;
  memcpy(c.lengths, b.lengths, sizeof(c.lengths));
  memcpy(c.codes, b.codes, sizeof(c.codes));
  std::vector<uint8_t> more = Bytes(40, 9);
  PutBytes(c, more);
  c.EndOfFile();
  std::vector<uint8_t> block(raw.begin() + 270, raw.end());
  block.insert(block.end(), more.begin(), more.begin() + 20);
  std::vector<uint8_t> want2 = UndoDelta(block);
  want2.insert(want2.end(), more.begin() + 20, more.end());
  EXPECT_EQ(s.File(c.Finish(), true), want2);
}

TEST(LzFilters, ChainedFiltersRunOnThePreviousOutput) {
  std::vector<uint8_t> raw = Bytes(100, 3);
  LzStreamBuilder b;
  b.FlatTables();
  Record r = NewDelta(0, 64);
  b.FilterRecord(r.flags, r.Body());
  Record chained = r;
  chained.code.clear();  // program 0 is known now
  b.FilterRecord(chained.flags, chained.Body());
  PutBytes(b, raw);
  b.EndOfFile();
  std::vector<uint8_t> want = UndoDelta(UndoDelta(std::vector<uint8_t>(raw.begin(), raw.begin() + 64)));
  want.insert(want.end(), raw.begin() + 64, raw.end());
  Session s;
  EXPECT_EQ(s.File(b.Finish()), want);
}

TEST(LzFilters, RunTimeValuesReachTheProgram) {
  std::vector<uint8_t> raw = Bytes(200, 5);
  LzStreamBuilder b;
  b.FlatTables();
  PutBytes(b, std::vector<uint8_t>(raw.begin(), raw.begin() + 37));
  Record r = WithR0(NewProgram(ProbeProgram(), 0, 30), 0xABCDEF01);
  r.flags |= 0x08;
  r.userData = {0x11, 0x22, 0x33, 0x44, 0x55};
  b.FilterRecord(r.flags, r.Body());
  PutBytes(b, std::vector<uint8_t>(raw.begin() + 37, raw.begin() + 100));
  Record second;  // same program: run count 1, length reused, registers default
  second.flags = 0;
  second.start = 0;
  b.FilterRecord(second.flags, second.Body());
  PutBytes(b, std::vector<uint8_t>(raw.begin() + 100, raw.end()));
  b.EndOfFile();
  Session s;
  std::vector<uint8_t> out = s.File(b.Finish());
  ASSERT_EQ(out.size(), raw.size());
  EXPECT_EQ(Le32(out, 37 + 0), 37u);   // R6: output offset of the block
  EXPECT_EQ(Le32(out, 37 + 4), 37u);   // global 0x24
  EXPECT_EQ(Le32(out, 37 + 8), 0u);    // run count
  EXPECT_EQ(Le32(out, 37 + 12), 0xABCDEF01u);
  EXPECT_EQ(Le32(out, 37 + 16), 30u);  // R4
  EXPECT_EQ(Le32(out, 37 + 20), 0x44332211u);
  EXPECT_EQ(Le32(out, 100 + 0), 100u);
  EXPECT_EQ(Le32(out, 100 + 8), 1u);
  EXPECT_EQ(Le32(out, 100 + 12), 0u);
  EXPECT_EQ(Le32(out, 100 + 16), 30u);
  EXPECT_TRUE(std::equal(out.begin() + 67, out.begin() + 100, raw.begin() + 67));
  EXPECT_TRUE(std::equal(out.begin() + 130, out.end(), raw.begin() + 130));
}

TEST(LzFilters, ProgramNumberZeroClearsAndRedefines) {
  LzStreamBuilder b;
  b.FlatTables();
  Record r = NewProgram(IdentityProgram(), 0, 10);
  b.FilterRecord(r.flags, r.Body());
  Record p1 = r;
  p1.number = 2;  // program 1
  b.FilterRecord(p1.flags, p1.Body());
  Record clear = NewDelta(0, 10);
  clear.number = 0;  // everything goes; program 0 comes anew with its code
  b.FilterRecord(clear.flags, clear.Body());
  std::vector<uint8_t> raw = Bytes(20, 1);
  PutBytes(b, raw);
  b.EndOfFile();
  Session s;
  std::vector<uint8_t> want = UndoDelta(std::vector<uint8_t>(raw.begin(), raw.begin() + 10));
  want.insert(want.end(), raw.begin() + 10, raw.end());
  EXPECT_EQ(s.File(b.Finish()), want);
  EXPECT_EQ(s.dec.filterPrograms.size(), 1u);
  EXPECT_EQ(s.dec.lastProgram, 0u);
}

TEST(LzFilters, RefusedRecordsStopDecodingAndLeaveNoProgramBehind) {
  // Each case changes one field of a record that would define program 0 with no block length.
  auto refused = [](uint32_t number, uint32_t codeSize, bool withCode, uint32_t userSize) {
    Record r;
    r.flags = 0x80;
    r.number = number;
    r.codeSize = codeSize;
    if (withCode) r.code = IdentityProgram();
    if (userSize != 0xFFFFFFFF) {
      r.flags |= 0x08;
      r.userSize = userSize;
    }
    return r;
  };
  struct Case {
    const char* name;
    Record record;
  } cases[] = {
      {"unknown program number", refused(3, 0xFFFFFFFF, false, 0xFFFFFFFF)},
      {"code size 0", refused(1, 0, false, 0xFFFFFFFF)},
      {"code size 0x10000", refused(1, 0x10000, false, 0xFFFFFFFF)},
      {"user data 0x10000", refused(1, 0xFFFFFFFF, true, 0x10000)},
  };
  for (const Case& c : cases) {
    LzStreamBuilder b;
    b.FlatTables();
    b.Literals("before");
    b.FilterRecord(c.record.flags, c.record.Body());
    b.Literals("after");
    b.EndOfFile();
    Session s;
    EXPECT_EQ(s.File(b.Finish()), std::vector<uint8_t>({'b', 'e', 'f', 'o', 'r', 'e'})) << c.name;
    EXPECT_TRUE(s.dec.filterPrograms.empty()) << c.name;
    EXPECT_TRUE(s.dec.pendingFilters.empty()) << c.name;
  }
}

// A block whose start lies beyond the free part of the window at the time of its record is
// passed over once by the next flush: its bytes there are written unfiltered.
TEST(LzFilters, DeferredBlockIsPassedOverOnce) {
  std::vector<uint8_t> raw = Bytes(100, 11);
  LzStreamBuilder b;
  b.FlatTables();
  PutBytes(b, std::vector<uint8_t>(raw.begin(), raw.begin() + 50));
  Record r = NewDelta(LzFormat::WindowSize - 40, 20);  // wraps to position 10: behind outPos (50)
  b.FilterRecord(r.flags, r.Body());
  PutBytes(b, std::vector<uint8_t>(raw.begin() + 50, raw.end()));
  b.EndOfFile();
  Session s;
  EXPECT_EQ(s.File(b.Finish()), raw);
  ASSERT_EQ(s.dec.pendingFilters.size(), 1u);
  EXPECT_FALSE(s.dec.pendingFilters[0]->deferOnce);
}

TEST(LzFilters, FilteredBlockIsWrittenWholePastExpectedSize) {
  std::vector<uint8_t> raw = Bytes(100, 13);
  LzStreamBuilder b;
  b.FlatTables();
  PutBytes(b, std::vector<uint8_t>(raw.begin(), raw.begin() + 10));
  Record r = NewProgram(IdentityProgram(), 0, 60);
  b.FilterRecord(r.flags, r.Body());
  PutBytes(b, std::vector<uint8_t>(raw.begin() + 10, raw.end()));
  b.EndOfFile();
  Session s;
  std::vector<uint8_t> out = s.File(b.Finish(), false, 30);
  ASSERT_EQ(out.size(), 70u);  // 10 raw bytes, then the whole 60-byte block; the rest clamped
  EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
  EXPECT_EQ(s.dec.writtenSize, 70);
}

// A record body longer than 32768 bytes is parsed from its first 32768 bytes (the rest reads
// as zero bits); the record still works.
TEST(LzFilters, LongRecordBodyIsParsedFromItsFirstPart) {
  LzStreamBuilder b;
  b.FlatTables();
  Record r = NewProgram(ProbeProgram(), 0, 32);
  r.flags |= 0x08;
  r.userData = std::vector<uint8_t>(0xFF00, 0xEE);
  std::vector<uint8_t> body = r.Body();
  ASSERT_GT(body.size(), 32768u);
  b.FilterRecord(r.flags, body);
  std::vector<uint8_t> raw = Bytes(40, 17);
  PutBytes(b, raw);
  b.EndOfFile();
  Session s;
  std::vector<uint8_t> out = s.File(b.Finish());
  ASSERT_EQ(out.size(), raw.size());
  EXPECT_EQ(Le32(out, 20), 0xEEEEEEEEu);  // the first user-data word lies inside the copy
}

// Records whose blocks lie far ahead wait in memory until the output reaches them. A stream of
// tiny records that never lets the output move must not grow memory without end: past the
// bound of waiting filters the data is corrupt and decoding stops; up to it, it goes on.
TEST(LzFilters, WaitingFiltersAreBounded) {
  using namespace VmAsm;
  VmAssembler as;
  as.SetStaticData(std::vector<uint8_t>(4000, 0x5A));
  as.Emit(VmMov, Abs(0), Reg(6));
  std::vector<uint8_t> program;
  ASSERT_TRUE(as.Finish(&program));
  for (size_t records : {LzFormat::FilterMaxPending, LzFormat::FilterMaxPending + 1}) {
    LzStreamBuilder b;
    b.FlatTables();
    b.Literals("before");
    Record first;
    first.flags = 0x80 | 0x20;
    first.number = 1;
    first.start = 0x300000;  // far past the data: never begun
    first.length = 16;
    first.code = program;
    b.FilterRecord(first.flags, first.Body());
    Record next;
    next.start = 0x300000;
    for (size_t i = 1; i < records; i++) b.FilterRecord(next.flags, next.Body());
    b.Literals("after");
    b.EndOfFile();
    Session s;
    std::vector<uint8_t> out = s.File(b.Finish());
    std::string text(out.begin(), out.end());
    EXPECT_EQ(text, records <= LzFormat::FilterMaxPending ? "beforeafter" : "before") << records;
    EXPECT_LE(s.dec.pendingFilters.size(), LzFormat::FilterMaxPending);
    // Every waiting invocation shares its program's static data.
    ASSERT_FALSE(s.dec.pendingFilters.empty());
    const auto& shared = s.dec.pendingFilters.front()->staticData;
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->size(), 4000u);
    EXPECT_EQ(s.dec.pendingFilters.back()->staticData.get(), shared.get());
  }
}

#include <gtest/gtest.h>

#include "decode/lz_decoder_internal.h"
#include "lz_stream_builder.h"

using lztest::LzStreamBuilder;
using lztest::MemoryIo;

namespace {

// One decoder over a memory stream; each File() call decodes one file from new packed bytes.
struct Session {
  Session() : dec(io) { dec.Allocate(); }
  const std::vector<uint8_t>& File(const std::vector<uint8_t>& packed, bool solid = false,
                                   int64_t expected = 1 << 30, int version = 29) {
    io.packed = packed;
    io.readPos = 0;
    io.out.clear();
    dec.Decode(version, solid, expected);
    return io.out;
  }
  MemoryIo io;
  LzDecoderInternals dec;
};

// 256 distinct literals, then copies of them at distance 256 up to `size` bytes in all.
void PeriodicData(LzStreamBuilder& b, uint32_t size) {
  for (int i = 0; i < 256; i++) b.Literal(uint8_t(i));
  while (b.expected.size() + 256 <= size) b.Match(256, 256);
  while (b.expected.size() < size) b.Literal(uint8_t(b.expected.size()));
}

}  // namespace

TEST(LzDecoder, EverySymbolClass) {
  LzStreamBuilder b;
  b.FlatTables();
  b.RepeatLast();  // no match yet: nothing happens
  b.Literals("abcdefgh");
  b.Match(10, 1);  // repeats the previous byte ten times
  b.Match(5, 7);
  b.ShortMatch(3);
  b.ShortMatch(200);  // before the data: window zeros
  b.Match(40, 1000);
  b.RepeatDistance(0, 9);
  b.RepeatDistance(2, 2);  // distance 1000... rotated to the front
  b.RepeatDistance(3, 257);
  b.RepeatLast();
  b.Match(8, 0x1FFF);    // just below the first bonus
  b.Match(9, 0x2000);    // +1
  b.Match(11, 0x40000);  // +2
  b.Match(260, 0x40000 + 17);
  b.RepeatDistance(1, 4);  // a repeated long distance gets no bonus
  b.Match(6, 5000);      // slot with a coded low part
  b.Literals("tail");
  b.EndOfFile();
  Session s;
  EXPECT_EQ(s.File(b.Finish()), b.expected);
  EXPECT_EQ(s.dec.recentDistances[0], 5000u);
  EXPECT_EQ(s.dec.previousMatchLength, 6u);
}

TEST(LzDecoder, LowDistanceRepeatSymbolReusesTheSavedBitsSixteenTimes) {
  LzStreamBuilder b;
  b.FlatTables();
  PeriodicData(b, 4000);
  b.Match(4, 1000 + 1);  // slot 19 (base 0x300 = 768): low bits (1000 - 768) & 15 = 8
  EXPECT_EQ(b.savedLow, 8u);
  b.MatchWithLowRepeat(4, 3000 + 1);  // slot 22 (base 0x800): (3000 - 2048) & 15 = 8 as well
  for (int i = 0; i < 15; i++) b.Match(5, 2008 + 1 + 16 * i);  // (2008 - 0x600) & 15 = 8
  b.Match(7, 3001 + 3);  // repeats used up: coded again
  b.EndOfFile();
  Session s;
  EXPECT_EQ(s.File(b.Finish()), b.expected);
}

TEST(LzDecoder, BlockEndsAndSolidContinuation) {
  Session s;
  // File 1 ends with 0, 0: the tables stay valid for the next solid file.
  LzStreamBuilder b;
  b.FlatTables();
  b.Literals("first file ");
  b.EndOfFile(false);
  EXPECT_EQ(s.File(b.Finish()), b.expected);
  EXPECT_TRUE(s.dec.tablesValid);

  // File 2 (solid) starts with symbols at once and reaches back into file 1.
  size_t before = b.expected.size();
  b.bits = {};
  b.Literals("second ");
  b.Match(10, 18);
  b.NewTablesMark();  // new tables in the middle of a file
  uint8_t other[404];
  for (int i = 0; i < 404; i++) other[i] = i < 299 ? (i < 128 ? 8 : 10) : 6;
  b.Tables(other, true);
  b.Literals("more");
  b.EndOfFile(true);  // 0, 1: the next file starts with a table block
  std::vector<uint8_t> second(b.expected.begin() + long(before), b.expected.end());
  EXPECT_EQ(s.File(b.Finish(), true), second);
  EXPECT_FALSE(s.dec.tablesValid);

  before = b.expected.size();
  b.bits = {};
  b.FlatTables();
  b.Match(4, 30);
  b.EndOfFile();
  std::vector<uint8_t> third(b.expected.begin() + long(before), b.expected.end());
  EXPECT_EQ(s.File(b.Finish(), true), third);

  // A non-solid file starts from a clean history (window contents stay).
  LzStreamBuilder c;
  c.FlatTables();
  c.Literals("x");
  c.RepeatDistance(0, 3);  // distance 0 after a reset: copies the byte under outPos
  c.EndOfFile();
  std::vector<uint8_t> out = s.File(c.Finish());
  // The window was not cleared: the copy repeats the earlier files' bytes in place.
  EXPECT_EQ(std::string(out.begin(), out.end()), "xirs");
  EXPECT_EQ(s.dec.outPos, 4u);
}

TEST(LzDecoder, OutputIsClampedToExpectedSize) {
  LzStreamBuilder b;
  b.FlatTables();
  PeriodicData(b, 1000);
  b.EndOfFile();
  for (int64_t expected : {0, 1, 999, 1000, 5000}) {
    Session s;
    const std::vector<uint8_t>& out = s.File(b.Finish(), false, expected);
    size_t want = size_t(std::min<int64_t>(expected, 1000));
    ASSERT_EQ(out.size(), want);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin()));
  }
}

TEST(LzDecoder, OtherVersionsDecodeNothingAndKeepState) {
  LzStreamBuilder b;
  b.FlatTables();
  b.Literals("kept");
  b.EndOfFile();
  Session s;
  s.File(b.Finish());
  for (int version : {0, 15, 20, 26, 30, 35, 37, 50}) {
    EXPECT_TRUE(s.File(b.Finish(), false, 100, version).empty());
    EXPECT_EQ(s.dec.outPos, 4u);
    EXPECT_TRUE(s.dec.tablesValid);
    EXPECT_EQ(s.io.readPos, 0u);
  }
  EXPECT_EQ(s.File(b.Finish(), false, 100, 36), b.expected);
}

TEST(LzDecoder, ShortReadsAndReadFailure) {
  LzStreamBuilder b;
  b.FlatTables();
  uint32_t x = 1;
  while (b.expected.size() < 100000) {
    x = x * 1103515245 + 12345;
    if ((x >> 24) == 0 && b.expected.size() > 300) {
      b.Match(3 + (x >> 8) % 200, 1 + (x >> 16) % 300);
    } else {
      b.Literal(uint8_t(x >> 20));
    }
  }
  b.EndOfFile();
  std::vector<uint8_t> packed = b.Finish();
  for (size_t chunk : {size_t(1), size_t(7), size_t(4096)}) {
    Session s;
    s.io.chunk = chunk;
    EXPECT_EQ(s.File(packed), b.expected) << chunk;
  }
  // A read failure stops decoding; what was decoded is still passed on.
  Session s;
  s.io.chunk = 16;
  s.io.failAt = 40000;
  const std::vector<uint8_t>& out = s.File(packed);
  EXPECT_GT(out.size(), 20000u);
  EXPECT_LT(out.size(), b.expected.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin()));
}

// Truncated data decodes to the same bytes whatever the decoder read before: what lies past
// the valid bytes reads the same every time.
TEST(LzDecoder, TruncatedDataDoesNotDependOnEarlierInput) {
  LzStreamBuilder b;
  b.FlatTables();
  uint32_t x = 5;
  while (b.expected.size() < 60000) {
    x = x * 1103515245 + 12345;
    if ((x >> 27) == 0 && b.expected.size() > 300) {
      b.Match(3 + (x >> 8) % 200, 1 + (x >> 16) % 300);
    } else {
      b.Literal(uint8_t(x >> 20));
    }
  }
  std::vector<uint8_t> packed = b.Finish(0);
  std::vector<uint8_t> noise(70000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = uint8_t((i * 2654435761u) >> 13);
  for (size_t cut : {size_t(1001), size_t(20001), size_t(50001), packed.size() - 3}) {
    if (cut >= packed.size()) continue;  // cuts lie inside the stream
    std::vector<uint8_t> part(packed.begin(), packed.begin() + long(cut));
    Session fresh;
    std::vector<uint8_t> want = fresh.File(part);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + long(std::min(want.size(), cut / 2)), b.expected.begin()));
    for (size_t chunk : {SIZE_MAX, size_t(777)}) {
      Session used;
      used.File(noise);  // leaves its bytes in the input buffer
      used.io.chunk = chunk;
      EXPECT_EQ(used.File(part), want) << cut << " " << chunk;
    }
  }
}

TEST(LzDecoder, RefillKeepsOrMovesTheUnreadBytes) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + i / 256);
  MemoryIo io(std::vector<uint8_t>(data.begin(), data.begin() + 1000));
  LzDecoderInternals dec(io);
  ASSERT_TRUE(dec.RefillInput());  // asks for 32768, the stream has 1000
  EXPECT_EQ(dec.inputEnd, 1000);
  EXPECT_TRUE(dec.RefillInput());  // no more data is not a failure
  io.packed = data;
  dec.input.position = 990;
  ASSERT_TRUE(dec.RefillInput());  // position <= 16384: appended, nothing moved
  EXPECT_EQ(dec.input.position, 990);
  EXPECT_EQ(dec.inputEnd, 1000 + ((32768 - 1000) & ~15));
  EXPECT_EQ(dec.inputLimit, dec.inputEnd - 30);
  EXPECT_EQ(dec.input.buffer[0], data[0]);
  EXPECT_EQ(dec.input.buffer[1000], data[1000]);

  // Now a full buffer read past the middle: the unread bytes move to the front.
  MemoryIo io2(data);
  LzDecoderInternals dec2(io2);
  ASSERT_TRUE(dec2.RefillInput());
  EXPECT_EQ(dec2.inputEnd, 32768);
  dec2.input.position = 20000;
  ASSERT_TRUE(dec2.RefillInput());
  EXPECT_EQ(dec2.input.position, 0);
  EXPECT_EQ(dec2.input.buffer[0], data[20000]);
  EXPECT_EQ(dec2.inputEnd, 12768 + 20000);  // (32768 - 12768) is a multiple of 16
  EXPECT_EQ(dec2.input.buffer[12768], data[32768]);
  // Reading past the valid bytes makes the refill fail.
  dec2.input.position = dec2.inputEnd + 1;
  EXPECT_FALSE(dec2.RefillInput());
}

TEST(LzDecoder, CopyAcrossTheWindowEnd) {
  const uint32_t window = LzFormat::WindowSize;
  LzStreamBuilder b;
  b.FlatTables();
  PeriodicData(b, window - 5);
  b.Match(10, 300);  // from window - 305 to 4 after the wrap
  b.Match(20, 12);   // source before the end, destination after the wrap
  b.Literals("end");
  b.EndOfFile();
  Session s;
  const std::vector<uint8_t>& out = s.File(b.Finish());
  ASSERT_EQ(out.size(), b.expected.size());
  EXPECT_EQ(out, b.expected);
  EXPECT_EQ(s.dec.outPos, 5u + 20 + 3);
}

// A copy that exactly fills the free part of the window (260 bytes free at the check, a
// 260-byte match) must not hide the unflushed bytes from the flush.
TEST(LzDecoder, CopyFillingTheFreeWindowLosesNothing) {
  const uint32_t window = LzFormat::WindowSize;
  for (uint32_t fill : {260u, 261u}) {
    LzStreamBuilder b;
    b.FlatTables();
    PeriodicData(b, window - fill);
    b.Match(260, 0x40000);  // period 256 divides the distance
    b.Match(260, 0x40000 + 256);
    b.Literals("after");
    b.EndOfFile();
    Session s;
    const std::vector<uint8_t>& out = s.File(b.Finish());
    ASSERT_EQ(out.size(), b.expected.size()) << fill;
    EXPECT_EQ(out, b.expected) << fill;
  }
}

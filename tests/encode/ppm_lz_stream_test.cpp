// PPM blocks inside the LZ decoder's stream: whole files, solid continuation, LZ and PPM blocks
// in one file, filter records and long copies in PPM mode.
#include <gtest/gtest.h>

#include <vector>

#include "decode/lz_decoder_internal.h"
#include "decode/lz_stream_builder.h"
#include "decode/ppm_decoder.h"
#include "encode/filter_programs.h"
#include "encode/ppm_encoder.h"
#include "support/ppm_stream.h"

namespace {

struct Session {
  Session() : dec(io) { dec.Allocate(); }
  std::vector<uint8_t> File(const std::vector<uint8_t>& packed, bool solid, int64_t expected) {
    io.packed = packed;
    io.packed.insert(io.packed.end(), 8, 0);
    io.readPos = 0;
    io.out.clear();
    dec.Decode(29, solid, expected);
    return io.out;
  }
  lztest::MemoryIo io;
  LzDecoderInternals dec;
};

PpmBlockOptions Options(int order, int memoryMb, int command = -1) {
  PpmBlockOptions o;
  o.order = order;
  o.memoryMb = memoryMb;
  o.commandByte = command;
  return o;
}

TEST(PpmLzStreamTest, FilesAndSolidContinuation) {
  std::vector<uint8_t> a = PpmSampleText(200000, 31), b = PpmSampleText(50000, 32);
  for (size_t i = 0; i < b.size(); i += 50) b[i] = 'z';
  std::vector<uint8_t> packedA, packedB;
  PpmEncoder enc(&packedA);
  enc.ResetStream();
  ASSERT_TRUE(enc.BeginBlock(Options(8, 4, PpmEncoder::PickCommandByte(a.data(), a.size()))));
  ASSERT_TRUE(enc.EncodeBytes(a.data(), a.size()));
  ASSERT_TRUE(enc.EndFile());
  PpmBlockOptions cont = Options(8, 4, 'z');
  cont.newModel = false;
  enc.SetOutput(&packedB);
  ASSERT_TRUE(enc.EncodeFile(b.data(), b.size(), cont));

  Session s;
  s.io.chunk = 1000;  // many small refills under the range decoder
  EXPECT_EQ(s.File(packedA, false, int64_t(a.size())), a);
  EXPECT_EQ(s.dec.blockMode, LzDecoder::BlockMode::Ppm);
  EXPECT_EQ(s.File(packedB, true, int64_t(b.size())), b);
  EXPECT_EQ(s.dec.ppmCommandByte, 'z');
}

// An LZ block, two PPM blocks, and an LZ block again in one file.
TEST(PpmLzStreamTest, LzAndPpmBlocksInOneFile) {
  lztest::LzStreamBuilder lz;
  lz.FlatTables();
  lz.Literals("an lz block, then ppm; ");
  lz.Match(20, 23);
  lz.NewTablesMark();
  lz.bits.Align();

  std::vector<uint8_t> text = PpmSampleText(5000, 40);
  std::vector<uint8_t> ppm;
  PpmEncoder enc(&ppm);
  ASSERT_TRUE(enc.BeginBlock(Options(6, 1)));
  ASSERT_TRUE(enc.EncodeBytes(text.data(), text.size()));
  ASSERT_TRUE(enc.EncodeRun(10));
  ASSERT_TRUE(enc.EndBlock());
  // A second PPM block continues the model with another escape byte.
  PpmBlockOptions cont = Options(6, 1, 'e');
  cont.newModel = false;
  ASSERT_TRUE(enc.BeginBlock(cont));
  ASSERT_TRUE(enc.EncodeBytes(text.data(), 100));
  ASSERT_TRUE(enc.EndBlock());
  lz.bits.bytes.insert(lz.bits.bytes.end(), ppm.begin(), ppm.end());
  lz.expected.insert(lz.expected.end(), text.begin(), text.end());
  lz.expected.insert(lz.expected.end(), 10, text.back());
  lz.expected.insert(lz.expected.end(), text.begin(), text.begin() + 100);

  lz.FlatTables();
  lz.Literals("back to lz");
  lz.Match(30, 5000);
  lz.EndOfFile();

  Session s;
  std::vector<uint8_t> packed = lz.Finish();
  EXPECT_EQ(s.File(packed, false, int64_t(lz.expected.size())), lz.expected);
  EXPECT_EQ(s.dec.blockMode, LzDecoder::BlockMode::Lz);
  EXPECT_EQ(s.dec.ppmCommandByte, 'e');
}

// A filter record sent through the PPM decoder (escape 3): flags, body length, body as coded bytes.
TEST(PpmLzStreamTest, FilterRecordInPpmMode) {
  std::vector<uint8_t> raw = PpmRandomBytes(400, 77);
  std::vector<uint8_t> program;
  ASSERT_TRUE(StandardFilterProgram(StandardFilterDelta, &program));
  lztest::FilterBody body;
  body.Number(1);    // program 0, sent now
  body.Number(5);    // starts 5 bytes ahead
  body.Number(100);  // 100 bytes long
  body.Put(1, 7);    // registers: R0
  body.Number(1);    // one channel
  body.Number(uint32_t(program.size()));
  body.Bytes(program);
  std::vector<uint8_t> bytes = body.Finish();
  ASSERT_GT(bytes.size(), 7u);
  ASSERT_LT(bytes.size(), 263u);
  const uint8_t flags = 0x80 | 0x20 | 0x10 | 6;  // body length: next byte + 7

  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  ASSERT_TRUE(enc.BeginBlock(Options(4, 1)));
  ASSERT_TRUE(enc.EncodeBytes(raw.data(), 20));
  ASSERT_TRUE(enc.EncodeCommand(3));
  ASSERT_TRUE(enc.EncodeRaw(flags));
  ASSERT_TRUE(enc.EncodeRaw(uint8_t(bytes.size() - 7)));
  for (uint8_t x : bytes) ASSERT_TRUE(enc.EncodeRaw(x));
  ASSERT_TRUE(enc.EncodeBytes(raw.data() + 20, raw.size() - 20));
  ASSERT_TRUE(enc.EndFile());

  std::vector<uint8_t> want = raw;
  uint8_t prev = 0;
  for (size_t i = 25; i < 125; ++i) want[i] = prev = uint8_t(prev - raw[i]);
  Session s;
  EXPECT_EQ(s.File(packed, false, int64_t(raw.size())), want);
  EXPECT_EQ(s.dec.filterPrograms.size(), 1u);
}

// The main loop keeps 260 free bytes, but a PPM copy takes up to 287. A copy that exactly fills
// the free part of the window must not lose the bytes not yet passed on. The encoder itself
// splits such a copy; this stream is built by hand.
TEST(PpmLzStreamTest, CopyFillingTheFreeWindowLosesNothing) {
  const uint32_t window = 0x400000;
  std::vector<uint8_t> head = PpmSampleText(1000, 50);
  std::vector<uint8_t> expected = head;
  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  ASSERT_TRUE(enc.BeginBlock(Options(2, 1, 0xFF)));
  ASSERT_TRUE(enc.EncodeBytes(head.data(), head.size()));
  while (window - expected.size() - 287 >= 259) {
    ASSERT_TRUE(enc.EncodeRun(259));
    expected.insert(expected.end(), 259, expected.back());
  }
  uint32_t rest = window - 287 - uint32_t(expected.size());
  for (uint32_t i = 0; i < rest; ++i) {
    ASSERT_TRUE(enc.EncodeLiteral('r'));
    expected.push_back('r');
  }
  ASSERT_EQ(expected.size(), window - 287);
  // escape 4: distance 998 + 2 = 1000, length 255 + 32 = 287
  ASSERT_TRUE(enc.EncodeCommand(4));
  for (uint8_t x : {0, 0x03, 0xE6, 0xFF}) ASSERT_TRUE(enc.EncodeRaw(x));
  for (int i = 0; i < 287; ++i) expected.push_back(expected[expected.size() - 1000]);
  for (uint8_t x : {'e', 'n', 'd'}) {
    ASSERT_TRUE(enc.EncodeLiteral(x));
    expected.push_back(x);
  }
  ASSERT_TRUE(enc.EndFile());
  Session s;
  std::vector<uint8_t> out = s.File(packed, false, int64_t(expected.size()));
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(out, expected);

  // The encoder's own copy of that length at that point comes out as two copies.
  std::vector<uint8_t> packed2;
  PpmEncoder enc2(&packed2);
  ASSERT_TRUE(enc2.BeginBlock(Options(2, 1, 0xFF)));
  ASSERT_TRUE(enc2.EncodeBytes(expected.data(), window - 287));
  ASSERT_TRUE(enc2.EncodeMatch(1000, 287));
  ASSERT_TRUE(enc2.EncodeBytes(expected.data() + window, 3));
  ASSERT_TRUE(enc2.EndFile());
  Session s2;
  std::vector<uint8_t> out2 = s2.File(packed2, false, int64_t(expected.size()));
  EXPECT_EQ(out2, expected);
}

// Damaged PPM data stops the decoder cleanly: a header asking for order 1, a continuation with
// no model, and garbage after a valid header.
TEST(PpmLzStreamTest, BadBlocksStopCleanly) {
  Session s;
  EXPECT_TRUE(s.File({0xA0, 0x00, 1, 2, 3, 4}, false, 100).empty());
  EXPECT_TRUE(s.File({0x80, 1, 2, 3, 4}, false, 100).empty());
  std::vector<uint8_t> garbage = PpmRandomBytes(5000, 3);
  garbage[0] = 0xA3;
  garbage[1] = 0x00;
  std::vector<uint8_t> out = s.File(garbage, false, 1 << 20);
  EXPECT_LE(out.size(), size_t(1 << 20));
}

}  // namespace

#include "encode/lz_encoder.h"

namespace {

// One decoder for a run of files, as extraction keeps it: LZ files from the LZ compressor and
// PPM files in between. A non-solid file brings the escape byte back to 2 and the PPM model
// survives the LZ files (a later PPM file may continue it).
TEST(PpmLzStreamTest, LzAndPpmFilesShareOneDecoder) {
  std::vector<uint8_t> t1 = PpmSampleText(40000, 61), t2 = PpmSampleText(40000, 62),
                       t3 = PpmSampleText(40000, 63), t4 = PpmSampleText(30000, 64);
  for (size_t i = 0; i < t4.size(); i += 9) t4[i] = 2;
  LzEncoder lz;
  ASSERT_TRUE(lz.Init(3));
  std::vector<uint8_t> p1, p2, p3, p4;
  lz.BeginFile(false);
  ASSERT_TRUE(lz.EncodeFile(t1.data(), t1.size(), &p1));
  PpmEncoder ppm(&p2);
  ppm.ResetStream();
  ASSERT_TRUE(ppm.EncodeFile(t2.data(), t2.size(), Options(6, 2, 'q')));
  lz.BeginFile(false);
  ASSERT_TRUE(lz.EncodeFile(t3.data(), t3.size(), &p3));
  ppm.SetOutput(&p4);
  ppm.ResetStream();
  PpmBlockOptions cont;
  cont.newModel = false;
  ASSERT_TRUE(ppm.EncodeFile(t4.data(), t4.size(), cont));
  EXPECT_EQ(ppm.CommandByte(), 2);

  Session s;
  EXPECT_EQ(s.File(p1, false, int64_t(t1.size())), t1);
  EXPECT_EQ(s.File(p2, false, int64_t(t2.size())), t2);
  EXPECT_EQ(s.dec.ppmCommandByte, 'q');
  EXPECT_EQ(s.File(p3, false, int64_t(t3.size())), t3);
  EXPECT_EQ(s.File(p4, false, int64_t(t4.size())), t4);
  EXPECT_EQ(s.dec.ppmCommandByte, 2);
}

}  // namespace

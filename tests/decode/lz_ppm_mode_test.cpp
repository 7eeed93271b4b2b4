// The LZ decoder's handling of PPM blocks: the escape byte and its commands, and the switch
// between PPM and LZ blocks. The PPM model itself is tested on its own.
#include <gtest/gtest.h>

#include "decode/lz_decoder_internal.h"
#include "encode/filter_programs.h"
#include "encode/ppm_encoder.h"
#include "lz_stream_builder.h"

using lztest::LzStreamBuilder;
using lztest::MemoryIo;

namespace {

PpmBlockOptions SmallModel() {
  PpmBlockOptions options;
  options.order = 4;
  options.memoryMb = 1;
  return options;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t expected = 1 << 30) {
  MemoryIo io(packed);
  io.packed.insert(io.packed.end(), 64, 0);
  LzDecoderInternals dec(io);
  dec.Allocate();
  dec.Decode(29, false, expected);
  return io.out;
}

}  // namespace

TEST(LzPpmMode, EscapeCommands) {
  std::vector<uint8_t> packed;
  PpmEncoder ppm(&packed);
  ppm.ResetStream();
  ASSERT_TRUE(ppm.BeginBlock(SmallModel()));
  std::string text = "abcdefgh";
  ASSERT_TRUE(ppm.EncodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::vector<uint8_t> want(text.begin(), text.end());
  ASSERT_TRUE(ppm.EncodeLiteral(2));  // the escape byte itself, sent as escape + 1
  want.push_back(2);
  ASSERT_TRUE(ppm.EncodeCommand(9));  // any other command also stands for the escape byte
  want.push_back(2);
  ASSERT_TRUE(ppm.EncodeLiteral('z'));
  want.push_back('z');
  ASSERT_TRUE(ppm.EncodeCommand(5));  // a run: 6 + 4 copies of the last byte
  ASSERT_TRUE(ppm.EncodeRaw(6));
  want.insert(want.end(), 10, 'z');
  ASSERT_TRUE(ppm.EncodeCommand(4));  // distance 0x000007 + 2 = 9, length 1 + 32
  for (uint8_t b : {0, 0, 7, 1}) ASSERT_TRUE(ppm.EncodeRaw(b));
  for (int i = 0; i < 33; i++) want.push_back(want[want.size() - 9]);
  // A filter record through the PPM bytes: Delta over the next 4 bytes, one channel.
  std::vector<uint8_t> code;
  ASSERT_TRUE(StandardFilterProgram(StandardFilterDelta, &code));
  lztest::FilterBody body;
  body.Number(1);
  body.Number(0);
  body.Number(4);
  body.Put(1, 7);
  body.Number(1);
  body.Number(uint32_t(code.size()));
  body.Bytes(code);
  std::vector<uint8_t> bodyBytes = body.Finish();
  ASSERT_TRUE(ppm.EncodeCommand(3));
  ASSERT_TRUE(ppm.EncodeRaw(0x80 | 0x20 | 0x10 | 6));  // length code 6: one byte + 7 follows
  ASSERT_TRUE(ppm.EncodeRaw(uint8_t(bodyBytes.size() - 7)));
  for (uint8_t b : bodyBytes) ASSERT_TRUE(ppm.EncodeRaw(b));
  ASSERT_TRUE(ppm.EncodeBytes(reinterpret_cast<const uint8_t*>("\x01\x01\x01\x01"), 4));
  want.insert(want.end(), 4, 1);  // the window keeps the unfiltered bytes
  ASSERT_TRUE(ppm.EndBlock());  // escape + 0: an LZ table block follows
  LzStreamBuilder lz;
  lz.expected = want;
  lz.FlatTables();
  lz.Literals("LZ");
  lz.Match(5, 3);
  lz.EndOfFile();
  std::vector<uint8_t> lzBytes = lz.Finish(0);
  packed.insert(packed.end(), lzBytes.begin(), lzBytes.end());
  std::vector<uint8_t> filtered = lz.expected;
  size_t block = want.size() - 4;
  for (uint8_t b : {0xFF, 0xFE, 0xFD, 0xFC}) filtered[block++] = b;
  EXPECT_EQ(Decode(packed), filtered);
}

TEST(LzPpmMode, EndOfFileAndSwitchFromLz) {
  // An LZ block asks for new tables; a PPM block follows and ends the file with escape + 2.
  LzStreamBuilder lz;
  lz.FlatTables();
  lz.Literals("lz part ");
  lz.NewTablesMark();
  lz.bits.Align();
  std::vector<uint8_t> packed = lz.bits.bytes;
  PpmEncoder ppm(&packed);
  ppm.ResetStream();
  PpmBlockOptions options = SmallModel();
  options.commandByte = 'x';  // a new escape byte from the header
  ASSERT_TRUE(ppm.BeginBlock(options));
  ASSERT_TRUE(ppm.EncodeBytes(reinterpret_cast<const uint8_t*>("ppm text"), 8));
  ASSERT_TRUE(ppm.EndFile());  // escape + 2
  std::string want = "lz part ppm text";
  std::vector<uint8_t> out = Decode(packed);
  EXPECT_EQ(std::string(out.begin(), out.end()), want);
}

// A PPM copy (up to 287 bytes) longer than the free part of the window at the step's check
// must not overwrite or hide the bytes not yet passed on.
TEST(LzPpmMode, LongCopyIntoTheLastFreeBytes) {
  const uint32_t window = LzFormat::WindowSize;
  LzStreamBuilder lz;
  lz.FlatTables();
  for (int i = 0; i < 256; i++) lz.Literal(uint8_t(i));
  while (lz.expected.size() + 256 <= window - 270) lz.Match(256, 256);
  while (lz.expected.size() < window - 270) lz.Literal(uint8_t(lz.expected.size()));
  lz.NewTablesMark();
  lz.bits.Align();
  std::vector<uint8_t> packed = lz.bits.bytes;
  PpmEncoder ppm(&packed);
  ppm.ResetStream();
  ASSERT_TRUE(ppm.BeginBlock(SmallModel()));
  ASSERT_TRUE(ppm.EncodeCommand(4));  // distance 254 + 2, length 248 + 32 = 280 > 270 free
  for (uint8_t b : {0, 0, 254, 248}) ASSERT_TRUE(ppm.EncodeRaw(b));
  ASSERT_TRUE(ppm.EncodeLiteral('!'));
  ASSERT_TRUE(ppm.EndFile());
  std::vector<uint8_t> want = lz.expected;
  for (int i = 0; i < 280; i++) want.push_back(want[want.size() - 256]);
  want.push_back('!');
  std::vector<uint8_t> out = Decode(packed);
  ASSERT_EQ(out.size(), want.size());
  EXPECT_EQ(out, want);
}

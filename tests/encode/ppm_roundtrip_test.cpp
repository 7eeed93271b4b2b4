/*
 * Round-trips PPM blocks through PpmEncoder and a standalone PpmDecoder reading from memory.
 * EncodeOne opens one block with the given options, codes the bytes and ends the file. DecodeOne
 * reads the block back with the escape byte starting at 2 and counts a decode as good only if
 * every packed byte was consumed. The tests cover model orders and sizes, exact header bytes,
 * escape bytes inside the data, model continuation across blocks and solid files, restarts when
 * model memory runs out, long copies, and the explicit match, run and raw commands with their
 * limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "decode/ppm_decoder.h"
#include "encode/ppm_encoder.h"
#include "support/ppm_stream.h"

namespace {

// Half text, a quarter random bytes, then text again for the remainder; for size 150000 that is
// 75000 + 37500 + 37500 bytes.
std::vector<uint8_t> Mixed(size_t size, uint32_t seed) {
  std::vector<uint8_t> out = PpmSampleText(size / 2, seed);
  std::vector<uint8_t> noise = PpmRandomBytes(size / 4, seed + 1);
  out.insert(out.end(), noise.begin(), noise.end());
  std::vector<uint8_t> more = PpmSampleText(size - out.size(), seed + 2);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

std::vector<uint8_t> EncodeOne(const std::vector<uint8_t>& data, const PpmBlockOptions& options) {
  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  EXPECT_TRUE(enc.BeginBlock(options));
  EXPECT_TRUE(enc.EncodeBytes(data.data(), data.size()));
  EXPECT_TRUE(enc.EndFile());
  return packed;
}

std::vector<uint8_t> DecodeOne(const std::vector<uint8_t>& packed, bool* ok) {
  PpmMemorySource src{&packed, 0};
  PpmDecoder dec;
  dec.SetInput(&PpmMemorySource::Read, &src);
  int32_t command = 2;
  std::vector<uint8_t> out;
  *ok = DecodePpmFile(dec, command, out) && src.pos == packed.size();
  return out;
}

TEST(PpmRoundTripTest, OrdersAndModelSizes) {
  struct Case {
    int order;
    int memoryMb;
  };
  // Order 2 is the smallest order these tests accept, since order 1 is refused below. Each case
  // must also pack smaller than the 150000 input bytes.
  const Case cases[] = {{2, 1}, {3, 1}, {4, 2}, {6, 1}, {8, 3}, {12, 1},
                        {16, 2}, {19, 1}, {25, 2}, {40, 1}, {64, 1}, {64, 5}};
  std::vector<uint8_t> data = Mixed(150000, 11);
  for (const auto& c : cases) {
    PpmBlockOptions options;
    options.order = c.order;
    options.memoryMb = c.memoryMb;
    std::vector<uint8_t> packed = EncodeOne(data, options);
    bool ok = false;
    EXPECT_EQ(DecodeOne(packed, &ok), data) << c.order << " " << c.memoryMb;
    EXPECT_TRUE(ok);
    EXPECT_LT(packed.size(), data.size());
  }
}

TEST(PpmRoundTripTest, EncoderHeaderBytes) {
  struct Case {
    int order, memoryMb, command;
    std::vector<uint8_t> header;
  };
  const Case cases[] = {{6, 1, 7, {0xE5, 0x00, 0x07}},
                        {64, 256, -1, {0xBF, 0xFF}},
                        {17, 1, -1, {0xAF, 0x00}},
                        {20, 2, 0, {0xF0, 0x01, 0x00}},
                        {2, 16, -1, {0xA1, 0x0F}}};
  for (const auto& c : cases) {
    PpmBlockOptions options;
    options.order = c.order;
    options.memoryMb = c.memoryMb;
    options.commandByte = c.command;
    std::vector<uint8_t> packed = EncodeOne({'a', 'b'}, options);
    // Only a prefix of the output is compared, and at least four more bytes must follow the header
    // for the two coded bytes and the file's end.
    ASSERT_GE(packed.size(), c.header.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + c.header.size()), c.header);
  }
  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  // Each refused BeginBlock writes nothing: order 1, a 257 MB model, and a continuation on an
  // encoder that has never built a model, so packed stays empty.
  PpmBlockOptions bad;
  bad.order = 1;
  EXPECT_FALSE(enc.BeginBlock(bad));
  bad.order = 6;
  bad.memoryMb = 257;
  EXPECT_FALSE(enc.BeginBlock(bad));
  bad.memoryMb = 1;
  bad.newModel = false;
  EXPECT_FALSE(enc.BeginBlock(bad));  // nothing to continue
  EXPECT_TRUE(packed.empty());
}

// The escape byte in the data is written as escape + 1; every byte value survives, whichever
// byte escapes.
TEST(PpmRoundTripTest, EscapeByteInData) {
  std::vector<uint8_t> data = PpmSampleText(20000, 5);
  for (size_t i = 0; i < data.size(); i += 7) data[i] = 2;
  for (size_t i = 3; i < data.size(); i += 11) data[i] = 0xE0;
  // 2 and 0xE0 occur throughout the data, so each of these escape choices has to escape real data
  // bytes.
  for (int command : {-1, 0xE0, int('e'), 0}) {
    PpmBlockOptions options;
    options.commandByte = command;
    std::vector<uint8_t> packed = EncodeOne(data, options);
    bool ok = false;
    EXPECT_EQ(DecodeOne(packed, &ok), data) << command;
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(PpmEncoder::PickCommandByte(data.data(), data.size()), 0);
}

// Blocks and solid files continue the model: later headers have no new-model bit.
TEST(PpmRoundTripTest, ContinuationAcrossBlocksAndFiles) {
  std::vector<uint8_t> a = PpmSampleText(30000, 1), b = PpmSampleText(30000, 2);
  std::vector<uint8_t> packedA, packedB;
  PpmEncoder enc(&packedA);
  PpmBlockOptions first;
  first.order = 5;
  ASSERT_TRUE(enc.BeginBlock(first));
  ASSERT_TRUE(enc.EncodeBytes(a.data(), 10000));
  ASSERT_TRUE(enc.EndBlock());
  PpmBlockOptions cont;
  cont.newModel = false;
  cont.commandByte = 'q';
  ASSERT_TRUE(enc.BeginBlock(cont));
  // The header byte sits second from last because the escape byte 'q' is written right after it.
  EXPECT_EQ(packedA[packedA.size() - 2], 0xC0);  // mark + escape byte, no new model
  ASSERT_TRUE(enc.EncodeBytes(a.data() + 10000, a.size() - 10000));
  ASSERT_TRUE(enc.EndFile());

  // The second solid file goes to its own buffer, as the packer stores it.
  enc.SetOutput(&packedB);
  ASSERT_TRUE(enc.EncodeFile(b.data(), b.size(), PpmBlockOptions{5, 16, false, -1}));
  // This file continues the model from the block above, so its header's first byte is expected to
  // be 0x80.
  EXPECT_EQ(packedB[0], 0x80);

  PpmDecoder dec;
  // The same decoder and model serve both files, and command carries the escape byte set in file A
  // ('q') into file B.
  int32_t command = 2;
  PpmMemorySource srcA{&packedA, 0};
  dec.SetInput(&PpmMemorySource::Read, &srcA);
  std::vector<uint8_t> outA, outB;
  ASSERT_TRUE(DecodePpmFile(dec, command, outA));
  EXPECT_EQ(outA, a);
  EXPECT_EQ(command, 'q');
  PpmMemorySource srcB{&packedB, 0};
  dec.SetInput(&PpmMemorySource::Read, &srcB);
  ASSERT_TRUE(DecodePpmFile(dec, command, outB));
  EXPECT_EQ(outB, b);

  // Continuing is what makes the second file small: alone it costs more.
  PpmBlockOptions fresh;
  fresh.order = 5;
  EXPECT_LT(packedB.size(), EncodeOne(b, fresh).size());
}

// A 1 MB model runs out of memory on varied data and restarts; both sides restart at the same
// symbol, so the data still decodes.
TEST(PpmRoundTripTest, RestartOnExhaustion) {
  std::vector<uint8_t> data = Mixed(600000, 21);
  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  PpmBlockOptions options;
  options.order = 64;
  options.memoryMb = 1;
  ASSERT_TRUE(enc.BeginBlock(options));
  ASSERT_TRUE(enc.EncodeBytes(data.data(), data.size()));
  ASSERT_TRUE(enc.EndFile());
  // At least two restarts make sure the restart path is exercised more than once on this
  // 600000-byte input.
  EXPECT_GE(enc.Model().restartCount, 2u);

  PpmMemorySource src{&packed, 0};
  PpmDecoder dec;
  dec.SetInput(&PpmMemorySource::Read, &src);
  int32_t command = 2;
  std::vector<uint8_t> out;
  ASSERT_TRUE(DecodePpmFile(dec, command, out));
  EXPECT_EQ(out, data);
  // The decoder must restart exactly as often as the encoder did, or the two models would drift
  // apart and the output would not match.
  EXPECT_EQ(dec.model.restartCount, enc.Model().restartCount);
}

// Long repeats and runs inside the data go out as copies; shorter ones are coded by the model.
TEST(PpmRoundTripTest, LongRepeatsBecomeCopies) {
  std::vector<uint8_t> block = PpmRandomBytes(5000, 70);
  std::vector<uint8_t> data = PpmSampleText(3000, 71);
  for (int k = 0; k < 6; ++k) {
    data.insert(data.end(), block.begin(), block.begin() + 700 + 97 * k);
    data.insert(data.end(), 300 + k, uint8_t('-'));  // a run: distance 1
    std::vector<uint8_t> t = PpmSampleText(500, 72 + k);
    data.insert(data.end(), t.begin(), t.end());
  }
  data.insert(data.end(), 40, uint8_t(2));  // a run of the escape byte
  PpmBlockOptions options;
  options.order = 4;
  options.memoryMb = 1;
  std::vector<uint8_t> withCopies, plain;
  {
    PpmEncoder enc(&withCopies);
    ASSERT_TRUE(enc.EncodeFile(data.data(), data.size(), options));
  }
  {
    PpmEncoder enc(&plain);
    // With the long match length set to 0, the decoder must see no copies at all, so the model
    // codes every byte.
    enc.SetLongMatchLength(0);
    ASSERT_TRUE(enc.EncodeFile(data.data(), data.size(), options));
  }
  for (const auto* packed : {&withCopies, &plain}) {
    PpmMemorySource src{packed, 0};
    PpmDecoder dec;
    dec.SetInput(&PpmMemorySource::Read, &src);
    int32_t command = 2;
    std::vector<uint8_t> out;
    int copies = 0;
    EXPECT_TRUE(DecodePpmFile(dec, command, out, 1u << 26, &copies));
    EXPECT_EQ(out, data);
    // 5 repeats of 797..1185 bytes (3..5 copies each), 6 runs of 300..305 (2 each), 1 of 40
    if (packed == &withCopies) {
      EXPECT_GE(copies, 5 * 3 + 6 * 2 + 1);
    } else {
      EXPECT_EQ(copies, 0);
    }
  }
  // The copies must make the file smaller than coding every byte with the model.
  EXPECT_LT(withCopies.size(), plain.size());
}

TEST(PpmRoundTripTest, CommandsMatchRunAndRaw) {
  std::vector<uint8_t> packed;
  PpmEncoder enc(&packed);
  ASSERT_TRUE(enc.BeginBlock(PpmBlockOptions()));
  std::vector<uint8_t> expected = PpmSampleText(1000, 4);
  ASSERT_TRUE(enc.EncodeBytes(expected.data(), expected.size()));
  // Length 287 is accepted here, and the expected bytes are rebuilt one at a time from 500 back,
  // so the copy may overlap what it writes.
  ASSERT_TRUE(enc.EncodeMatch(500, 287));
  for (int i = 0; i < 287; ++i) expected.push_back(expected[expected.size() - 500]);
  ASSERT_TRUE(enc.EncodeRun(259));
  expected.insert(expected.end(), 259, expected.back());
  // Command 1 stands for the escape byte itself, which is 2 with the default options.
  ASSERT_TRUE(enc.EncodeCommand(1));  // escape + 1: the escape byte itself
  expected.push_back(2);
  // These refused calls add nothing to the output: the expected data is not extended, yet the
  // decode must still match. The limits they probe are a copy of length 40 at distance 1, a copy
  // of length 31, and a run of 260 while 259 passed.
  EXPECT_FALSE(enc.EncodeMatch(1, 40));
  EXPECT_FALSE(enc.EncodeMatch(10, 31));
  EXPECT_FALSE(enc.EncodeRun(260));
  ASSERT_TRUE(enc.EndFile());
  bool ok = false;
  EXPECT_EQ(DecodeOne(packed, &ok), expected);
  EXPECT_TRUE(ok);
}

}  // namespace

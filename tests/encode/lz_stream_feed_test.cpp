// Files fed to the LZ encoder in pieces (StartFile / FeedFile / FinishFile) must give exactly
// the packed bytes of the whole file handed over at once, with and without filters, across
// buffer slides, in solid runs, and with the output taken away between pieces.
#include <gtest/gtest.h>

#include <random>

#include "encode/filter_chooser.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"
#include "encode/lz_test_io.h"

using namespace lzenc_test;

namespace {

// Mixed data larger than the encoder's buffer at every level (window + 4 MB). The slowest
// parser gets the kinds it gets through quickly.
std::vector<uint8_t> LongData(size_t size, uint32_t seed, bool quick = false) {
  std::vector<uint8_t> data;
  data.reserve(size);
  const DataKind kinds[] = {DataKind::Text, DataKind::Binary, DataKind::Repetitive, DataKind::Random};
  for (int part = 0; data.size() < size; part++) {
    if (quick && part % 2) {
      data.resize(data.size() + 1500000, uint8_t(part));
      continue;
    }
    std::vector<uint8_t> piece = MakeData(kinds[quick ? 2 : part % 4], 700000 + part * 1000, seed + part);
    data.insert(data.end(), piece.begin(), piece.end());
  }
  data.resize(size);
  return data;
}

// The file fed in pieces of random sizes (1 byte to 3 MB), the output drained after each.
std::vector<uint8_t> FeedInPieces(LzEncoder* encoder, std::vector<uint8_t> data, bool solid,
                                  const FilterChoice* choice, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> drained, out;
  FilteredPieces pieces;
  bool filtered = choice && pieces.Init(*choice, data.size());
  encoder->BeginFile(solid);
  EXPECT_TRUE(encoder->StartFile(&out));
  std::vector<LzFilterBlock> blocks;
  for (size_t pos = 0; pos < data.size();) {
    size_t wanted = rng() % 4 == 0 ? 1 + rng() % 100 : 1 + rng() % (3 << 20);
    uint64_t end = std::min<uint64_t>(data.size(), pos + wanted);
    if (filtered) {
      end = pieces.PieceEnd(pos, end);
      if (end > data.size()) end = data.size();
    }
    blocks.clear();
    if (filtered) pieces.Transform(data.data() + pos, size_t(end - pos), pos, &blocks);
    EXPECT_TRUE(encoder->FeedFile(data.data() + pos, size_t(end - pos), blocks.data(), blocks.size()));
    drained.insert(drained.end(), out.begin(), out.end());
    out.clear();
    pos = size_t(end);
  }
  EXPECT_TRUE(encoder->FinishFile());
  drained.insert(drained.end(), out.begin(), out.end());
  return drained;
}

class StreamFeedTest : public ::testing::TestWithParam<int> {};

TEST_P(StreamFeedTest, PiecesGiveTheWholeFilesBytes) {
  const int level = GetParam();
  std::vector<uint8_t> first = LongData(level == 5 ? (9u << 20) : (11u << 20), 7, level == 5);
  std::vector<uint8_t> second = LongData(level == 5 ? (1u << 20) : (3u << 20), 99, level == 5);
  LzEncoder whole, fed;
  ASSERT_TRUE(whole.Init(level));
  ASSERT_TRUE(fed.Init(level));
  // A solid run of two files: the second continues the first's window and tables.
  std::vector<uint8_t> expect1, expect2;
  whole.BeginFile(false);
  ASSERT_TRUE(whole.EncodeFile(first.data(), first.size(), &expect1));
  whole.BeginFile(true);
  ASSERT_TRUE(whole.EncodeFile(second.data(), second.size(), &expect2));
  EXPECT_EQ(FeedInPieces(&fed, first, false, nullptr, 1), expect1);
  EXPECT_EQ(FeedInPieces(&fed, second, true, nullptr, 2), expect2);
  DecodeSession session;
  EXPECT_EQ(session.Decode(expect1, first.size(), false), first);
  EXPECT_EQ(session.Decode(expect2, second.size(), true), second);
}

INSTANTIATE_TEST_SUITE_P(Levels, StreamFeedTest, ::testing::Values(1, 3, 5));

TEST(StreamFeed, FilteredPiecesGiveTheWholeFilesBytes) {
  // Executable-like data with calls, and records for Delta: the blocks of each choice are
  // never cut by a piece, and each lands where the whole file has it.
  std::vector<uint8_t> code = MakeData(DataKind::Binary, 6u << 20, 5);
  code[0] = 'M';
  code[1] = 'Z';
  for (size_t i = 2; i < 0x40; i++) code[i] = 0;
  code[0x3C] = 0x80;
  memcpy(code.data() + 0x80, "PE\0\0\x4c\x01", 6);
  FilterChoice choice = ChooseFilter(code.data(), code.size(), code.size());
  ASSERT_NE(choice.kind, StandardFilterNone);
  FilterParameters delta;
  delta.kind = StandardFilterDelta;
  delta.channels = 4;
  // Record tables before, inside and across the end of the code range take Delta.
  FilterChoice tables = choice;
  tables.start = 0x100000;
  tables.length = 0x400000;
  tables.tables[0] = {0x10000, 0x30000, 24};
  tables.tables[1] = {0x200000, 0x50000, 24};
  tables.tables[2] = {0x4F0000, 0x40008, 8};
  tables.tableCount = 3;
  const FilterChoice choices[] = {choice, RequestFilter(delta, code.size()), tables};
  for (const FilterChoice& c : choices) {
    for (int level : {1, 3}) {
      LzEncoder whole, fed;
      ASSERT_TRUE(whole.Init(level));
      ASSERT_TRUE(fed.Init(level));
      std::vector<uint8_t> expect;
      whole.BeginFile(false);
      ASSERT_TRUE(EncodeFilteredFile(&whole, c, code.data(), code.size(), &expect));
      EXPECT_EQ(FeedInPieces(&fed, code, false, &c, uint32_t(level)), expect)
          << "filter " << int(c.kind) << " level " << level;
      DecodeSession session;
      EXPECT_EQ(session.Decode(expect, code.size(), false), code);
    }
  }
}

TEST(StreamFeed, RefusesFiltersOutOfTheirPiece) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(1));
  std::vector<uint8_t> data(1000, 1), out;
  std::vector<uint8_t> program = {1};
  LzFilterBlock block;
  block.offset = 1500;  // beyond this piece
  block.length = 100;
  block.program = program.data();
  block.programSize = 1;
  encoder.BeginFile(false);
  ASSERT_TRUE(encoder.StartFile(&out));
  EXPECT_FALSE(encoder.FeedFile(data.data(), data.size(), &block, 1));
  EXPECT_FALSE(encoder.FinishFile());
  // A block running past the file's end shows at the end.
  block.offset = 900;
  block.length = 200;
  encoder.BeginFile(false);
  ASSERT_TRUE(encoder.StartFile(&out));
  EXPECT_TRUE(encoder.FeedFile(data.data(), data.size(), &block, 1));
  EXPECT_FALSE(encoder.FinishFile());
}

}  // namespace

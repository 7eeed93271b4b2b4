// Round trips through the LZ decoder: every level on several kinds of data, edge sizes, solid
// runs of files, streams longer than the window, and code-like data at level 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>

#include "encode/lz_encoder.h"
#include "encode/lz_test_io.h"

using namespace lzenc_test;

namespace {

std::vector<uint8_t> Pack(LzEncoder* encoder, const std::vector<uint8_t>& data, bool solid) {
  std::vector<uint8_t> packed;
  encoder->BeginFile(solid);
  EXPECT_TRUE(encoder->EncodeFile(data.data(), data.size(), &packed));
  return packed;
}

struct KindCase {
  DataKind kind;
  const char* name;
  size_t size;
};

const KindCase kKinds[] = {
    {DataKind::Random, "random", 70000},
    {DataKind::Repetitive, "repetitive", 300000},
    {DataKind::Text, "text", 300000},
    {DataKind::Binary, "binary", 300000},
};

class LevelTest : public ::testing::TestWithParam<int> {};

TEST_P(LevelTest, EveryKindOfDataRoundTrips) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  EXPECT_EQ(encoder.Method(), 0x30 + GetParam());
  DecodeSession session;
  uint32_t seed = 1;
  for (const KindCase& c : kKinds) {
    std::vector<uint8_t> data = MakeData(c.kind, c.size, seed++);
    std::vector<uint8_t> packed = Pack(&encoder, data, false);
    EXPECT_EQ(session.Decode(packed, data.size(), false), data) << c.name;
    if (c.kind == DataKind::Random) {
      EXPECT_LT(packed.size(), data.size() + data.size() / 50) << "random data must not grow much";
    } else {
      EXPECT_LT(packed.size(), data.size() * 3 / 4) << c.name;
    }
  }
}

TEST_P(LevelTest, EdgeSizesRoundTrip) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  DecodeSession session;
  for (size_t size : {0, 1, 2, 3, 4, 5, 258, 259, 260, 261}) {
    std::vector<uint8_t> data(size, 'x');
    for (size_t i = 0; i < size; i += 3) data[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> packed = Pack(&encoder, data, false);
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(session.Decode(packed, size, false), data) << "size " << size;
  }
}

TEST_P(LevelTest, SolidRunKeepsHistoryAcrossFiles) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  DecodeSession session;
  std::vector<std::vector<uint8_t>> files = {
      MakeData(DataKind::Text, 50000, 7), {}, MakeData(DataKind::Text, 1, 8),
      MakeData(DataKind::Binary, 40000, 9), MakeData(DataKind::Random, 3000, 10),
      MakeData(DataKind::Text, 50000, 7),  // a copy of the first: almost free when solid
      MakeData(DataKind::Repetitive, 20000, 11)};
  size_t lastSize = 0;
  for (size_t i = 0; i < files.size(); i++) {
    bool solid = i > 0;
    std::vector<uint8_t> packed = Pack(&encoder, files[i], solid);
    EXPECT_EQ(session.Decode(packed, files[i].size(), solid), files[i]) << "file " << i;
    if (i == 5) lastSize = packed.size();
  }
  EXPECT_LT(lastSize, 2000u) << "a repeated file must refer back to its twin";
  // A non-solid file after a solid run starts over.
  std::vector<uint8_t> again = MakeData(DataKind::Binary, 30000, 12);
  EXPECT_EQ(session.Decode(Pack(&encoder, again, false), again.size(), false), again);
}

// Small similar files of a solid stream go on with the tables the file before them left, even
// where they use symbols (bytes, lengths, distances) that file never did: its last block gives
// every symbol a code.
TEST_P(LevelTest, SolidFilesGoOnWithTheTablesTheyFind) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  DecodeSession session;
  session.decoder().ResetUsage();
  const int kFiles = 12;
  for (int i = 0; i < kFiles; i++) {
    std::vector<uint8_t> data = MakeData(DataKind::Text, 3000, 300 + i);
    // A byte no file had before, and a byte value the text never uses.
    data[100 + i] = static_cast<uint8_t>(0x80 + i);
    std::vector<uint8_t> packed = Pack(&encoder, data, i > 0);
    EXPECT_EQ(session.Decode(packed, data.size(), i > 0), data) << "file " << i;
  }
  EXPECT_LT(session.decoder().Used().lzBlocks, static_cast<uint32_t>(kFiles / 2));
}

// Each file's packed data is asked for a few times, however small the file: the end of the data
// does not turn into a read at every step.
TEST_P(LevelTest, SmallFilesReadTheirInputOnce) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  DecodeSession session;
  for (int i = 0; i < 20; i++) {
    std::vector<uint8_t> data = MakeData(i % 2 ? DataKind::Text : DataKind::Binary, 500 + 300 * i, 90 + i);
    bool solid = i > 0;
    std::vector<uint8_t> packed = Pack(&encoder, data, solid);
    EXPECT_EQ(session.Decode(packed, data.size(), solid), data) << "file " << i;
    EXPECT_LE(session.ReadCalls(), 3) << "file " << i << ", " << packed.size() << " bytes packed";
  }
}

// A non-solid file packs to the same bytes whatever the encoder packed before.
TEST_P(LevelTest, OutputDependsOnlyOnTheFile) {
  std::vector<uint8_t> data = MakeData(DataKind::Text, 150000, 61);
  std::vector<uint8_t> other = MakeData(DataKind::Binary, 200000, 62);
  LzEncoder fresh;
  ASSERT_TRUE(fresh.Init(GetParam()));
  std::vector<uint8_t> expected = Pack(&fresh, data, false);
  LzEncoder used;
  ASSERT_TRUE(used.Init(GetParam()));
  Pack(&used, other, false);
  Pack(&used, data, true);
  EXPECT_EQ(Pack(&used, data, false), expected);
}

// Long runs (of zeros, of one other byte, of a short pattern, after other data) cost next to
// nothing at every level: a copy beyond the longest repeat length is the last match again.
TEST_P(LevelTest, LongRunsPackToAlmostNothing) {
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(GetParam()));
  DecodeSession session;
  const size_t kSize = 12u << 20;
  struct RunCase {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<RunCase> cases;
  cases.push_back({"zeros", std::vector<uint8_t>(kSize, 0)});
  cases.push_back({"0xFF", std::vector<uint8_t>(kSize, 0xFF)});
  std::vector<uint8_t> pattern(kSize);
  for (size_t i = 0; i < kSize; i++) pattern[i] = "abc"[i % 3];
  cases.push_back({"abc pattern", pattern});
  std::vector<uint8_t> mixed = MakeData(DataKind::Text, 100000, 7);
  mixed.resize(kSize, 0);
  cases.push_back({"text then zeros", mixed});
  for (const RunCase& c : cases) {
    std::vector<uint8_t> packed = Pack(&encoder, c.data, false);
    EXPECT_EQ(session.Decode(packed, c.data.size(), false), c.data) << c.name;
    size_t extra = c.data == mixed ? 100000 : 0;
    EXPECT_LT(packed.size(), extra + kSize / 1000) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest, ::testing::Range(1, 6));

// Copies from far back (beyond 0x40000 and from almost the whole window away) in a stream
// longer than the 4 MB window, and solid files that refer into the previous file.
TEST(LzLongStream, FarMatchesAcrossTheWindowRoundTrip) {
  std::vector<uint8_t> block = MakeData(DataKind::Random, 0x48000, 21);
  std::vector<uint8_t> data = block;
  std::vector<uint8_t> filler = MakeData(DataKind::Repetitive, 0x3A0000, 22);
  data.insert(data.end(), filler.begin(), filler.end());  // the block again at ~3.9 MB distance
  data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), block.begin(), block.end());  // and at 0x48000
  for (int level : {1, 3}) {
    LzEncoder encoder;
    ASSERT_TRUE(encoder.Init(level));
    DecodeSession session;
    std::vector<uint8_t> packed = Pack(&encoder, data, false);
    EXPECT_EQ(session.Decode(packed, data.size(), false), data) << "level " << level;
    // Both later copies of the random block must have been found.
    EXPECT_LT(packed.size(), data.size() - 2 * block.size()) << "level " << level;
    std::vector<uint8_t> first(data.begin(), data.begin() + 0x300000);
    std::vector<uint8_t> second(data.begin() + 0x300000, data.end());
    std::vector<uint8_t> p1 = Pack(&encoder, first, true);
    std::vector<uint8_t> p2 = Pack(&encoder, second, true);
    EXPECT_EQ(session.Decode(p1, first.size(), true), first) << "level " << level;
    EXPECT_EQ(session.Decode(p2, second.size(), true), second) << "level " << level;
    EXPECT_LT(p2.size(), second.size() / 2) << "level " << level;
  }
}

// Data whose statistics change every 256 KB: many table blocks in one file, and with a million
// literal tokens the encoder's token list is compacted on the way. Level 5 places block
// boundaries inside its segments; the parts of the second half have odd sizes so that the
// changes fall anywhere in them.
TEST(LzLongStream, ChangingStatisticsSplitIntoTableBlocks) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < 6; i++) {
    std::vector<uint8_t> part = MakeData(i % 2 ? DataKind::Text : DataKind::Random, 0x40000, 70 + i);
    data.insert(data.end(), part.begin(), part.end());
  }
  for (uint32_t i = 0; i < 24; i++) {
    DataKind kind = i % 3 == 0 ? DataKind::Text : i % 3 == 1 ? DataKind::Binary : DataKind::Random;
    std::vector<uint8_t> part = MakeData(kind, 5000 + 1777 * i, 90 + i);
    data.insert(data.end(), part.begin(), part.end());
  }
  for (int level : {1, 3, 5}) {
    LzEncoder encoder;
    ASSERT_TRUE(encoder.Init(level));
    DecodeSession session;
    session.decoder().ResetUsage();
    std::vector<uint8_t> packed = Pack(&encoder, data, false);
    EXPECT_EQ(session.Decode(packed, data.size(), false), data) << "level " << level;
    // A block at least for every part of the first half and one for the second; level 5
    // finds the changes inside its segments too, about one per part of the second half.
    uint32_t blocks = session.decoder().Used().lzBlocks;
    EXPECT_GE(blocks, 7u) << "level " << level;
    if (level == 5) EXPECT_GE(blocks, 6u + 24u);
  }
}

// A small window makes the encoder's buffer slide many times within one file and across
// solid files; what it finds must still decode.
TEST(LzLongStream, SlidingBufferRoundTrip) {
  std::vector<uint8_t> data = MakeData(DataKind::Text, 600000, 31);
  std::vector<uint8_t> more = MakeData(DataKind::Repetitive, 300000, 32);
  data.insert(data.end(), more.begin(), more.end());
  for (int level = 1; level <= 5; level++) {
    LzEncoder encoder;
    ASSERT_TRUE(encoder.Init(level, 0x10000));
    DecodeSession session;
    std::vector<uint8_t> packed = Pack(&encoder, data, false);
    EXPECT_EQ(session.Decode(packed, data.size(), false), data) << "level " << level;
    std::vector<uint8_t> again = Pack(&encoder, more, true);
    EXPECT_EQ(session.Decode(again, more.size(), true), more) << "level " << level;
  }
}

// Code-like data: 32-bit machine code as a compiler lays it out, with what makes it hard for
// the strongest level. Functions are built from a pool of instruction patterns (prologues,
// loads and stores relative to the frame, compares and short jumps, calls whose 32-bit
// relative targets point at earlier functions, epilogues and padding to 16 bytes); many
// functions are near copies of a recent one with a few immediates changed, so copies are cut
// by single literals and go on at the same distance; between the functions come tables of
// 32-byte records (counters, addresses, flags, a slowly varying field), runs of padding longer
// than the longest copy, strings, and long stretches copied again from a few recent distances.
std::vector<uint8_t> MakeCodeLikeData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  std::vector<size_t> functions;  // start of every function so far
  auto put32 = [&out](uint32_t v) {
    for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  auto put = [&out](std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  };
  auto emitFunction = [&]() {
    functions.push_back(out.size());
    put({0x55, 0x89, 0xE5});
    if (rng() % 2) put({0x53, 0x56, 0x57});
    put({0x83, 0xEC, static_cast<int>(4 * (1 + rng() % 16))});
    int instructions = 4 + static_cast<int>(rng() % 40);
    for (int i = 0; i < instructions; i++) {
      int disp = static_cast<int>(4 * (2 + rng() % 6));
      switch (rng() % 9) {
        case 0: put({0x8B, 0x45, disp}); break;                       // mov eax, [ebp+d]
        case 1: put({0x89, 0x45, 0x100 - disp}); break;               // mov [ebp-d], eax
        case 2: put({0x8B, 0x55, disp, 0x8B, 0x02}); break;  // mov edx, [ebp+d]; mov eax, [edx]
        case 3: put({0x83, 0xF8, static_cast<int>(rng() % 16), 0x74,  // cmp eax, n; je +k
                     static_cast<int>(2 + rng() % 60)}); break;
        case 4: put({0x85, 0xC0, 0x75, static_cast<int>(2 + rng() % 60)}); break;  // test; jne
        case 5:                                                        // call an earlier function
          if (!functions.empty()) {
            size_t back = rng() % std::min<size_t>(functions.size(), 64);
            size_t target = functions[functions.size() - 1 - back];
            out.push_back(0xE8);
            put32(static_cast<uint32_t>(target - (out.size() + 4)));
          }
          break;
        case 6: put({0xB8}); put32(0x00405000u + 4 * (rng() % 256)); break;  // mov eax, global
        case 7: put({0x68}); put32(0x00410000u + 16 * (rng() % 64)); break;  // push address
        default: put({0x8D, 0x4D, 0x100 - disp, 0x51}); break;       // lea ecx, [ebp-d]; push ecx
      }
    }
    if (out[functions.back() + 3] == 0x53) put({0x5F, 0x5E, 0x5B});
    put({0xC9, 0xC3});
    while (out.size() % 16) out.push_back(0xCC);
  };
  while (out.size() < size) {
    uint32_t what = rng() % 16;
    if (what < 8 || functions.size() < 8) {
      emitFunction();
    } else if (what < 11) {
      // A near copy of a recent function: the same code with a few immediates changed.
      size_t from = functions[functions.size() - 1 - rng() % 8];
      size_t end = from + 64 + rng() % 256;
      functions.push_back(out.size());
      for (size_t i = from; i < end; i++) {
        uint8_t b = out[i];
        out.push_back(rng() % 48 == 0 ? static_cast<uint8_t>(rng()) : b);
      }
    } else if (what < 13) {
      // A table of 32-byte records.
      uint32_t id = rng() % 100, level = 1000 + rng() % 1000;
      int records = 8 + static_cast<int>(rng() % 64);
      for (int r = 0; r < records; r++) {
        put32(id++);
        put32(0x00401000u + 16 * (rng() % 512));
        put32(rng() % 4 ? 0x00000001u : 0x00010003u);
        level += rng() % 7 - 3;
        put32(level);
        put32(0);
        put32(0x00405000u + 4 * (rng() % 256));
        put32(rng() % 3 ? 0xFFFFFFFFu : rng() % 100);
        put32(0);
      }
    } else if (what == 13) {
      // Padding runs and strings.
      out.insert(out.end(), 300 + rng() % 2000, rng() % 2 ? 0x00 : 0xCC);
      for (int k = 0; k < 20; k++) {
        int len = 3 + static_cast<int>(rng() % 12);
        for (int c = 0; c < len; c++) out.push_back(static_cast<uint8_t>('a' + rng() % 26));
        out.push_back(0);
      }
    } else {
      // A long stretch again from one of a few distances, like code linked in twice.
      static const size_t kDistances[] = {0x1000, 0x3800, 0x10000, 0x42000};
      size_t distance = kDistances[rng() % 4];
      if (distance >= out.size()) continue;
      size_t from = out.size() - distance;
      size_t length = 400 + rng() % 4000;
      for (size_t i = 0; i < length; i++) {
        uint8_t b = out[from + i];
        out.push_back(b);
      }
    }
  }
  out.resize(size);
  return out;
}

}  // namespace

// Level 5 over code-like data. Programs gave wrong copies near long recent-distance matches
// that the kinds of data above never produced; this data has both in plenty (with long matches
// taken from 258 bytes on, it brought out a one-byte recent-distance copy).
TEST(LzCodeData, CodeLikeDataRoundTripsAtLevelFive) {
  std::vector<uint8_t> data = MakeCodeLikeData(0x300000, 1);
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(5));
  DecodeSession session;
  std::vector<uint8_t> packed = Pack(&encoder, data, false);
  EXPECT_EQ(session.Decode(packed, data.size(), false), data);
  EXPECT_LT(packed.size(), data.size() / 3);
}

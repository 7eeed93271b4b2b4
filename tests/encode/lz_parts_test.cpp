// The encoder's parts against the decoder's: Huffman codes, slot tables, filter numbers, table
// blocks, the copy-length limit, and filter records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decode/bit_reader.h"
#include "decode/huffman_table.h"
#include "encode/bit_writer.h"
#include "encode/filter_programs.h"
#include "encode/filter_transforms.h"
#include "encode/huffman_code.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"
#include "encode/lz_token_check.h"
#include "encode/lz_test_io.h"
#include "encode/table_block_writer.h"

using namespace lzenc_test;
using namespace LzFormat;

namespace {

void Load(BitReader* reader, const std::vector<uint8_t>& bytes) {
  ASSERT_LE(bytes.size(), static_cast<size_t>(BitReader::BufferSize));
  memset(reader->buffer, 0, BitReader::BufferSize);
  memcpy(reader->buffer, bytes.data(), bytes.size());
  reader->Rewind();
}

TEST(LzHuffman, LengthsStayWithinFifteenBitsAndDecode) {
  // Fibonacci weights want a code 40 bits deep; a single symbol still needs one bit.
  struct Case {
    std::vector<uint32_t> freqs;
  };
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
  std::vector<uint32_t> one(299, 0);
  one[77] = 5;
  std::vector<uint32_t> flat(299, 3);
  for (const auto& freqs : {fib, one, flat}) {
    int n = static_cast<int>(freqs.size());
    std::vector<uint8_t> lengths(n);
    BuildCodeLengths(freqs.data(), n, 15, lengths.data());
    double kraft = 0;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(lengths[i] == 0, freqs[i] == 0);
      EXPECT_LE(lengths[i], 15);
      if (lengths[i]) kraft += std::ldexp(1.0, -lengths[i]);
    }
    EXPECT_LE(kraft, 1.0);
    // Every symbol written with its canonical code decodes back through the decoder's table.
    std::vector<uint16_t> codes(n);
    AssignCanonicalCodes(lengths.data(), n, codes.data());
    std::vector<uint8_t> bytes;
    BitWriter out(&bytes);
    std::vector<int> sent;
    for (int i = 0; i < n; i++) {
      if (lengths[i]) {
        out.Put(codes[i], lengths[i]);
        sent.push_back(i);
      }
    }
    out.AlignToByte();
    HuffmanTable table;
    table.Build(lengths.data(), n);
    BitReader reader;
    Load(&reader, bytes);
    for (int symbol : sent) EXPECT_EQ(table.Decode(reader), static_cast<uint32_t>(symbol));
  }
  std::vector<uint8_t> none(10, 9);
  std::vector<uint32_t> zero(10, 0);
  BuildCodeLengths(zero.data(), 10, 15, none.data());
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), 10);
}

// Filled tables give every symbol a code of at most 15 bits, only lengthen the codes in use,
// never overfill the code space, and decode through the decoder's tables.
TEST(LzHuffman, FilledTablesCodeEverySymbol) {
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
  LzStats stats;
  stats.Clear();
  for (int i = 0; i < 40; i++) stats.literal[i * 7] = fib[i];  // a deep code over a few symbols
  stats.literal[LzFormat::SymbolEndOfBlock] = 1;
  stats.distance[5] = 9;  // a single symbol
  for (int i = 0; i < LzFormat::RepeatLengthSymbols; i++) stats.repeatLength[i] = 3;  // all used
  // (no low distance bits at all)
  uint8_t before[LzFormat::TableLengthsTotal], lengths[LzFormat::TableLengthsTotal];
  LzBlockWriter::BuildLengths(stats, before);
  memcpy(lengths, before, sizeof(lengths));
  LzBlockWriter::FillUnusedCodes(stats, lengths);
  struct Table { int offset, count; } tables[] = {
      {LzFormat::LiteralLengthsOffset, LzFormat::LiteralSymbols},
      {LzFormat::DistanceLengthsOffset, LzFormat::DistanceSymbols},
      {LzFormat::LowDistanceLengthsOffset, LzFormat::LowDistanceSymbols},
      {LzFormat::RepeatLengthLengthsOffset, LzFormat::RepeatLengthSymbols}};
  for (const Table& t : tables) {
    const uint8_t* l = lengths + t.offset;
    double kraft = 0;
    for (int i = 0; i < t.count; i++) {
      EXPECT_GE(l[i], 1);
      EXPECT_LE(l[i], 15);
      if (before[t.offset + i]) EXPECT_GE(l[i], before[t.offset + i]);
      kraft += std::ldexp(1.0, -l[i]);
    }
    EXPECT_LE(kraft, 1.0) << "table at " << t.offset;
    std::vector<uint16_t> codes(t.count);
    AssignCanonicalCodes(l, t.count, codes.data());
    std::vector<uint8_t> bytes;
    BitWriter out(&bytes);
    for (int i = 0; i < t.count; i++) out.Put(codes[i], l[i]);
    out.AlignToByte();
    HuffmanTable table;
    table.Build(l, t.count);
    BitReader reader;
    Load(&reader, bytes);
    for (int i = 0; i < t.count; i++) EXPECT_EQ(table.Decode(reader), static_cast<uint32_t>(i));
  }
  // A table that was complete stays as it was.
  for (int i = 0; i < LzFormat::RepeatLengthSymbols; i++)
    EXPECT_EQ(lengths[LzFormat::RepeatLengthLengthsOffset + i], before[LzFormat::RepeatLengthLengthsOffset + i]);
}

TEST(LzSlots, HelpersAgreeWithTheFormatTables) {
  for (int s = 0; s < LengthSlotCount; s++) {
    uint32_t last = LengthBase[s] + (1u << LengthExtraBits[s]) - 1;
    EXPECT_EQ(LzLengthSlot(LengthBase[s]), s);
    EXPECT_EQ(LzLengthSlot(last), s);
  }
  for (int s = 0; s < DistanceSymbols; s++) {
    uint32_t last = DistanceBase[s] + (1u << DistanceExtraBits[s]) - 1;
    EXPECT_EQ(LzDistanceSlot(DistanceBase[s]), s);
    EXPECT_EQ(LzDistanceSlot(last), s) << s;
  }
  for (int s = 0; s < ShortMatchCount; s++) {
    uint32_t last = ShortDistanceBase[s] + (1u << ShortDistanceExtraBits[s]) - 1;
    EXPECT_EQ(LzShortSlot(ShortDistanceBase[s]), s);
    EXPECT_EQ(LzShortSlot(last), s);
  }
  EXPECT_EQ(LzMinMatchLength(0x1FFF), 3u);
  EXPECT_EQ(LzMinMatchLength(0x2000), 4u);
  EXPECT_EQ(LzMinMatchLength(0x40000), 5u);
  EXPECT_EQ(LzMaxMatchLength(1), 258u);
  EXPECT_EQ(LzMaxMatchLength(0x40000), 259u);  // 260 would be codable but is never sent
}

TEST(LzFilterNumbers, EveryFormReadsBack) {
  const uint32_t values[] = {0, 15, 16, 255, 256, 0xFFFF, 0x10000, 12345678, 0xFFFFFF00,
                             0xFFFFFFFF};
  std::vector<uint8_t> bytes;
  BitWriter out(&bytes);
  for (uint32_t v : values) WriteFilterNumber(&out, v);
  out.AlignToByte();
  BitReader reader;
  Load(&reader, bytes);
  for (uint32_t v : values) EXPECT_EQ(reader.ReadFilterNumber(), v);
}

TEST(LzTableBlock, DecoderReadsAbsoluteAndDeltaBlocks) {
  uint8_t first[TableLengthsTotal] = {};
  uint8_t second[TableLengthsTotal];
  for (int i = 0; i < TableLengthsTotal; i++) {
    // Runs of zeros and of equal values, a few 15s, every length 0..15 somewhere.
    first[i] = (i % 37 < 12) ? 0 : static_cast<uint8_t>((i / 7) % 16);
    second[i] = first[i];
  }
  second[5] = 3;
  second[300] = 15;
  second[403] = 1;
  std::vector<uint8_t> bytes;
  BitWriter out(&bytes);
  uint8_t none[TableLengthsTotal] = {};
  uint32_t before = static_cast<uint32_t>(out.BitCount());
  TableBlockWriter::Write(&out, first, none);
  EXPECT_EQ(out.BitCount() - before, TableBlockWriter::CostBits(first, none));
  out.Put(1, 1);  // leave the next block unaligned to test the aligning
  TableBlockWriter::Write(&out, second, first);  // few changes: the delta form
  out.AlignToByte();
  EXPECT_LT(TableBlockWriter::CostBits(second, first), TableBlockWriter::CostBits(second, none));

  MemoryIo io;
  io.packed = bytes;
  LzDecoderInternals decoder(io);
  decoder.Allocate();
  ASSERT_TRUE(decoder.RefillInput());
  ASSERT_TRUE(decoder.ReadTableBlock());
  EXPECT_EQ(memcmp(decoder.previousLengths, first, TableLengthsTotal), 0);
  decoder.input.Skip(1);
  ASSERT_TRUE(decoder.ReadTableBlock());
  EXPECT_EQ(memcmp(decoder.previousLengths, second, TableLengthsTotal), 0);
}

// The longest copies: long runs and far repeats would invite 260-byte copies, which could
// exactly fill the free part of the decoder's window. The parsers stop at 259, and every token
// respects the length rules of its distance.
TEST(LzParsers, NoCopyLongerThanTheSafeLengthAndValidTokens) {
  std::vector<uint8_t> data = MakeData(DataKind::Random, 0x44000, 41);
  std::vector<uint8_t> again = data;
  data.insert(data.end(), 5000, 'z');
  data.insert(data.end(), again.begin(), again.end());
  std::vector<uint8_t> buf(data);
  buf.resize(data.size() + 64);
  for (int level = 1; level <= 5; level++) {
    MatchFinder finder;
    MatchFinder::Config config;
    config.chains = true;
    config.depth = 16;
    config.sideTables = level == 5;
    config.niceLength = 128;
    finder.Init(config, 0x400000);
    LzHistory history;
    std::vector<LzToken> tokens;
    if (level == 5) {
      LzOptimalParser parser;
      parser.Parse(&finder, &history, buf.data(), 0, static_cast<int32_t>(data.size()), &tokens);
    } else {
      LzLazyParams params;
      params.lazySteps = level >= 3;
      params.niceLength = 300;
      LzLazyParse(params, &finder, &history, buf.data(), 0, static_cast<int32_t>(data.size()),
                  &tokens);
    }
    size_t covered = 0, far = 0;
    LzHistory check;
    for (const LzToken& t : tokens) {
      EXPECT_LE(t.length, kLzMaxCopy);
      if (t.kind == LzTokenKind::Match) {
        EXPECT_GE(t.length, LzMinMatchLength(t.value));
        EXPECT_LE(t.value, covered);
        far += t.value >= 0x40000;
      }
      LzToken same;
      if (t.kind != LzTokenKind::Literal) {
        ASSERT_TRUE(check.MakeToken(t.length, t.value, &same));
        EXPECT_EQ(same.kind, t.kind);
      }
      check.Apply(t);
      covered += t.length;
    }
    EXPECT_EQ(covered, data.size());
    EXPECT_GT(far, 0u) << "level " << level;
    LzTokenFault fault;
    EXPECT_TRUE(LzCheckTokens(buf.data(), 0, LzHistory(), 0x3FFFFF, tokens.data(), tokens.size(), &fault))
        << "level " << level << ": token " << fault.token << " at " << fault.position << ": " << fault.what;
  }
}

// The state level 5 once coded wrong: at the parse position a near recent distance (below
// 0x2000, where a match is at most 258 bytes) and a far one (where 259 may be coded) both
// repeat more than 259 bytes, the near one is the newest and the last copy was 258 bytes long.
// The finder's longest match is the far one's 259 bytes, so the parser takes it without
// weighing alternatives; the near distance's copy is cheaper and covers 258 bytes, and the one
// byte left must be a literal: no token copies a single byte.
TEST(LzParsers, ForcedMatchCutAtTheNearDistanceLimitLeavesALiteral) {
  std::mt19937 rng(7);
  auto random = [&rng](size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  // region = S G S; later = region again after a filler, with one byte of both its S copies
  // changed alike: past that byte the later second S repeats both the later first S (near)
  // and the region's second S (far).
  const size_t kS = 3000, kGap = 100, kChanged = 400;
  std::vector<uint8_t> s = random(kS), gap = random(kGap);
  std::vector<uint8_t> region = s;
  region.insert(region.end(), gap.begin(), gap.end());
  region.insert(region.end(), s.begin(), s.end());
  std::vector<uint8_t> later = region;
  later[kChanged] = later[kS + kGap + kChanged] = static_cast<uint8_t>(s[kChanged] + 1);
  std::vector<uint8_t> data = region, filler = random(12000);
  data.insert(data.end(), filler.begin(), filler.end());
  const size_t laterStart = data.size();
  data.insert(data.end(), later.begin(), later.end());
  std::vector<uint8_t> buf(data);
  buf.resize(data.size() + 64);

  const uint32_t nearDistance = kS + kGap;
  const uint32_t farDistance = static_cast<uint32_t>(laterStart);
  const int32_t start = static_cast<int32_t>(laterStart + kS + kGap + kChanged + 1);
  ASSERT_LT(nearDistance, 0x2000u);
  ASSERT_GE(farDistance, 0x2000u);
  MatchFinder finder;
  MatchFinder::Config config{20, 48, 258, true, true, 8, 22, true};  // the strongest level's
  finder.Init(config, 0x400000);
  finder.SetMaxDistance(0x3FFFFF);
  finder.SetDataEnd(static_cast<int32_t>(data.size()));
  // The later first S is coded by long copies from the region, and the parser puts only the
  // edges of such copies into the finder: the near source is not in it, the far ones are.
  const int32_t skipFrom = static_cast<int32_t>(laterStart + kChanged + 1 + 32);
  const int32_t skipTo = static_cast<int32_t>(laterStart + kS - 32);
  for (int32_t q = 0; q < start; q++)
    if (q < skipFrom || q >= skipTo) finder.Insert(buf.data(), q);
  LzHistory history;
  history.recent[0] = nearDistance;
  history.recent[1] = farDistance;
  history.lastLength = 258;
  const LzHistory before = history;
  std::vector<LzToken> tokens;
  LzOptimalParser parser(258);
  parser.Parse(&finder, &history, buf.data(), start, start + 1000, &tokens);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0].kind, LzTokenKind::RepeatLast);
  EXPECT_EQ(tokens[0].value, nearDistance);
  LzTokenFault fault;
  EXPECT_TRUE(LzCheckTokens(buf.data(), start, before, 0x3FFFFF, tokens.data(), tokens.size(), &fault))
      << "token " << fault.token << " at " << fault.position << ": " << fault.what;

  // The rule underneath: no form codes a copy of one byte, whatever the history holds.
  LzToken t;
  EXPECT_FALSE(before.MakeToken(1, nearDistance, &t));
  EXPECT_FALSE(before.MakeToken(1, farDistance, &t));
}

// Filter records before forward-transformed blocks: the decoder runs the program over each
// block and gives back the original bytes. The second and third records reuse the program.
TEST(LzFilters, DeltaBlocksRoundTripInPlainAndSolidFiles) {
  std::vector<uint8_t> table;
  for (uint32_t i = 0; i < 30000; i++) {
    uint32_t v = i * 7 + (i % 13);
    for (int b = 0; b < 4; b++) table.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  std::vector<uint8_t> program;
  ASSERT_TRUE(StandardFilterProgram(StandardFilterDelta, &program));
  std::vector<uint8_t> filtered = table;
  std::vector<LzFilterBlock> blocks;
  const uint32_t ranges[][2] = {{1000, 40000}, {41000, 40000}, {90000, 20000}};
  for (const auto& r : ranges) {
    std::vector<uint8_t> t;
    FilterParameters params;
    params.kind = StandardFilterDelta;
    params.channels = 4;
    ASSERT_TRUE(ForwardFilter(params, table.data() + r[0], r[1], r[0], &t));
    memcpy(filtered.data() + r[0], t.data(), r[1]);
    LzFilterBlock b;
    b.offset = r[0];
    b.length = r[1];
    b.program = program.data();
    b.programSize = static_cast<uint32_t>(program.size());
    b.registers[0] = 4;
    b.registerMask = 1;
    blocks.push_back(b);
  }
  for (int level : {1, 5}) {
    LzEncoder encoder;
    ASSERT_TRUE(encoder.Init(level));
    DecodeSession session;
    for (int file = 0; file < 2; file++) {
      std::vector<uint8_t> packed;
      encoder.BeginFile(file > 0);
      ASSERT_TRUE(encoder.EncodeFile(filtered.data(), filtered.size(), &packed, blocks.data(),
                                     blocks.size()));
      EXPECT_TRUE(session.Decode(packed, table.size(), file > 0) == table)
          << "level " << level << " file " << file;
    }
  }
  // Blocks out of order or past the end are refused.
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(3));
  std::vector<uint8_t> packed;
  std::vector<LzFilterBlock> bad = {blocks[1], blocks[0]};
  EXPECT_FALSE(encoder.EncodeFile(filtered.data(), filtered.size(), &packed, bad.data(), 2));
  bad = {blocks[2]};
  bad[0].offset = static_cast<uint32_t>(filtered.size()) - 100;
  EXPECT_FALSE(encoder.EncodeFile(filtered.data(), filtered.size(), &packed, bad.data(), 1));
}

TEST(LzFilters, ChooserDrivenFilesRoundTrip) {
  // Fixed-size records: the chooser's Delta pick goes through the filtered path.
  std::vector<uint8_t> records;
  for (uint32_t i = 0; i < 60000; i++) {
    uint16_t a = static_cast<uint16_t>(1000 + i * 3), b = static_cast<uint16_t>(i * i);
    records.push_back(static_cast<uint8_t>(a));
    records.push_back(static_cast<uint8_t>(a >> 8));
    records.push_back(static_cast<uint8_t>(b));
  }
  std::vector<uint8_t> text = MakeData(DataKind::Text, 50000, 51);
  LzEncoder encoder;
  ASSERT_TRUE(encoder.Init(3));
  DecodeSession session;
  for (const auto* data : {&records, &text}) {
    std::vector<uint8_t> packed;
    encoder.BeginFile(false);
    ASSERT_TRUE(EncodeFileWithFilter(&encoder, data->data(), data->size(), &packed));
    EXPECT_TRUE(session.Decode(packed, data->size(), false) == *data);
  }
}

}  // namespace

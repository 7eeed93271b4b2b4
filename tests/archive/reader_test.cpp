/*
 * Tests ArchiveReader against archives built byte by byte with header_builder.h. It covers where
 * the marker may sit, the header CRC rules, skipping unknown blocks, and the message and exit code
 * that each damaged or truncated input gives. It also covers how header fields are normalised,
 * extended times, and the packed Unicode name and charset helpers. ReaderRun writes the bytes to
 * a.kiv and opens it; each test then calls ReadBlock or FindBlock, reads FileHeader for the block
 * just read, and calls SkipBlock before the next one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "base/error_state.h"
#include "header_builder.h"
#include "support/capture_ui.h"
#include "support/temp_dir.h"

namespace {

// Member order matters: ui is built before reader, which takes ui.context in its initializer. The
// errors are reset before Open, so the codes checked belong to this archive only.
struct ReaderRun {
  CaptureUi ui;
  TempDir dir;
  ArchiveReader reader{ui.context};
  bool opened = false;
  explicit ReaderRun(const Bytes& bytes) {
    ui.context.Errors().Reset();
    dir.Write("a.kiv", bytes);
    opened = reader.Open(dir.File("a.kiv").c_str());
  }
};

// Puts the marker and a default main header in front of blocks; no end block is added, so callers
// append EndBlock where they need one.
Bytes Archive(std::initializer_list<Bytes> blocks) {
  Bytes out = Concat({Marker(), MainHeader()});
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

TEST(ArchiveReader, FindsMarkerAfterPrefixWithinSearchWindow) {
  // The marker follows prefix bytes of 0x90; the first three prefixes lie within the search
  // window, and ArchiveStart then equals the prefix. The last one lies past it, so Open fails with
  // the unknown-format message.
  struct Case { size_t prefix; bool found; } cases[] = {{0, true}, {0x18A00, true}, {524272 - 7 + 6, true},
                                                        {524272 + 1, false}};
  for (const Case& c : cases) {
    Bytes prefix(c.prefix, 0x90);
    ReaderRun run(Concat({prefix, Marker(), MainHeader(), EndBlock()}));
    EXPECT_EQ(run.opened, c.found) << c.prefix;
    if (c.found) EXPECT_EQ(run.reader.ArchiveStart(), c.prefix);
    else EXPECT_TRUE(run.ui.HasError("The archive is either in unknown format or damaged"));
  }
}

TEST(ArchiveReader, MainHeaderCrcIsCheckedUnlessTolerated) {
  // Flips the low byte of the stored CRC.
  Bytes bad = MainHeader();
  bad[0] ^= 1;
  for (bool tolerate : {false, true}) {
    CaptureUi ui;
    TempDir dir;
    dir.Write("a.kiv", Concat({Marker(), bad, EndBlock()}));
    ArchiveReader reader(ui.context);
    // DiskFile::Open opens the file without recognising it, so Recognize can be called directly
    // with each tolerate value; both calls report the corrupt header, but only the tolerated one
    // succeeds.
    ASSERT_TRUE(reader.DiskFile::Open(dir.File("a.kiv").c_str()));
    EXPECT_EQ(reader.Recognize(tolerate), tolerate);
    EXPECT_TRUE(ui.HasError("The archive header is corrupt"));
  }
}

TEST(ArchiveReader, BlockRulesTable) {
  FileFields f;
  f.packed = 3;
  Bytes data{1, 2, 3};
  // With flag 0x8000 the 4-byte body gives a data size of 3, and the {9,9,9} after it is that
  // data, which the reader must pass over before the file header.
  Bytes unknownWithData = Block(0x7C, 0x8000, {3, 0, 0, 0});
  Bytes unknownNoData = Block(0x7C, 0, {});
  // Unknown block with flag 0x8000 is skipped with its data; then the file header is found.
  {
    ReaderRun run(Archive({unknownWithData, {9, 9, 9}, FileHeader(0, f), data, EndBlock()}));
    ASSERT_TRUE(run.opened);
    EXPECT_GT(run.reader.FindBlock(0x74), 0u);
    EXPECT_STREQ(run.reader.FileHeader().name, "a");
    // The block spans its header plus the three data bytes.
    EXPECT_EQ(run.reader.BlockEndOffset() - run.reader.BlockStartOffset(), int64_t(run.reader.LastHeader().size) + 3);
  }
  // Without the flag only the header is skipped.
  {
    // Without the flag the unknown block is its 7 header bytes only, and the file header follows
    // at once.
    ReaderRun run(Archive({unknownNoData, FileHeader(0, f), data, EndBlock()}));
    ASSERT_TRUE(run.opened);
    EXPECT_GT(run.reader.FindBlock(0x74), 0u);
  }
}

TEST(ArchiveReader, DamagedHeadersGiveDocumentedMessagesAndCodes) {
  FileFields f;
  struct Case {
    const char* what;
    Bytes block;
    const char* message;
    int code;
    bool returned;
  };
  FileFields longName = f;
  longName.nameLengthAdjust = 40;  // name runs past the header
  // An empty body gives size 7; byte 5 is the size's low byte, set below the 7-byte minimum.
  Bytes size5 = Block(0x74, 0, {});
  size5[5] = 5;
  Case cases[] = {
      {"size below 7", size5, "The file \"???\" header is corrupt", ExitBadChecksum, false},
      {"file CRC wrong", FileHeader(0, f, 0x74, true), "The file \"a\" header is corrupt", ExitWarning, true},
      {"name past header", FileHeader(0, longName), "The file \"???\" header is corrupt", ExitBadChecksum, false},
  };
  for (const Case& c : cases) {
    ReaderRun run(Archive({c.block, EndBlock()}));
    ASSERT_TRUE(run.opened) << c.what;
    size_t size = run.reader.ReadBlock();
    EXPECT_EQ(size != 0, c.returned) << c.what;
    EXPECT_TRUE(run.reader.HeaderDamaged()) << c.what;
    EXPECT_TRUE(run.ui.HasError(c.message)) << c.what << ": " << run.ui.AllErrors();
    EXPECT_EQ(run.ui.context.Errors().Code(), c.code) << c.what;
  }
}

TEST(ArchiveReader, TruncatedDataReportsUnexpectedEndAndCleanEndIsQuiet) {
  FileFields f;
  f.packed = 100;
  {
    // The header claims 100 packed bytes but only 10 follow, so reading past them reports an
    // unexpected end with a warning code.
    ReaderRun run(Archive({FileHeader(0, f), Bytes(10, 0)}));
    ASSERT_TRUE(run.opened);
    ASSERT_GT(run.reader.ReadBlock(), 0u);
    run.reader.SkipBlock();
    EXPECT_EQ(run.reader.ReadBlock(), 0u);
    EXPECT_TRUE(run.ui.HasError("Unexpected end of archive"));
    EXPECT_EQ(run.ui.context.Errors().Code(), ExitWarning);
  }
  {
    f.packed = 2;
    // Exactly the 2 claimed bytes follow and the file ends there, without an end block; this ends
    // quietly with ExitOk.
    ReaderRun run(Archive({FileHeader(0, f), Bytes(2, 0)}));
    ASSERT_TRUE(run.opened);
    ASSERT_GT(run.reader.ReadBlock(), 0u);
    run.reader.SkipBlock();
    EXPECT_EQ(run.reader.ReadBlock(), 0u);
    EXPECT_TRUE(run.ui.errors.empty());
    EXPECT_EQ(run.ui.context.Errors().Code(), ExitOk);
  }
}

TEST(ArchiveReader, FieldRules) {
  // Unknown size, old folder, foreign attributes, slashes, 5000-byte names, UTF-8 names.
  FileFields unknown;
  unknown.unpacked = 0xFFFFFFFF;
  FileFields oldFolder;
  oldFolder.version = 15;
  oldFolder.attributes = 0x10;
  FileFields foreign;
  foreign.host = 6;
  foreign.attributes = 0x1FF;
  FileFields slashes;
  slashes.name = {'d', '/', 'e', '\\', 'f'};
  FileFields longName;
  longName.name.assign(5000, 'n');
  FileFields utf8;
  utf8.name = {'A', 0xC3, 0xA9, 'B'};
  // Flag 0x0200 on the last header marks its name as UTF-8, which is decoded into wideName.
  ReaderRun run(Archive({FileHeader(0, unknown), FileHeader(0, oldFolder), FileHeader(0, foreign),
                         FileHeader(0, slashes), FileHeader(0, longName), FileHeader(0x0200, utf8), EndBlock()}));
  ASSERT_TRUE(run.opened);
  ArchiveReader& r = run.reader;
  ASSERT_GT(r.ReadBlock(), 0u);
  // An unpacked size of 0xFFFFFFFF, meaning unknown, becomes 0x7FFFFFFF shifted left by 32.
  EXPECT_EQ(r.FileHeader().unpackedSize, 0x7FFFFFFFull << 32);
  r.SkipBlock();
  ASSERT_GT(r.ReadBlock(), 0u);
  // Version 15 with attribute 0x10 sets all three bits of 0xE0 in flags.
  EXPECT_EQ(r.FileHeader().flags & 0xE0, 0xE0);
  r.SkipBlock();
  ASSERT_GT(r.ReadBlock(), 0u);
  // Attributes from host 6 are replaced by 0x20.
  EXPECT_EQ(r.FileHeader().attributes, 0x20u);
  r.SkipBlock();
  ASSERT_GT(r.ReadBlock(), 0u);
  EXPECT_STREQ(r.FileHeader().name, "d\\e\\f");
  r.SkipBlock();
  ASSERT_GT(r.ReadBlock(), 0u);
  // A 5000-byte name is cut to 1023 characters.
  EXPECT_EQ(strlen(r.FileHeader().name), 1023u);
  r.SkipBlock();
  ASSERT_GT(r.ReadBlock(), 0u);
  EXPECT_EQ(r.FileHeader().wideName[0], u'A');
  EXPECT_EQ(r.FileHeader().wideName[1], u'\u00E9');
  EXPECT_EQ(r.FileHeader().wideName[2], u'B');
  EXPECT_EQ(r.FileHeader().wideName[3], 0);
  EXPECT_TRUE(run.ui.errors.empty()) << run.ui.AllErrors();
}

TEST(ArchiveReader, ExtendedTimesWithFractions) {
  FileFields f;
  // Trace: year field 2020 - 1980, month 5, day 17, hour 13, minute 45, and seconds field 10 in
  // two-second units, which is 20 seconds; the extra-second flag makes it 21.
  f.dosTime = (uint32_t(2020 - 1980) << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 10;
  // Modification: bit 3, one extra second, 2 fraction bytes (high bytes of 0x123400).
  // Creation: bit 3, a DOS time, 3 fraction bytes.
  Bytes tail;
  // The flags word puts the modification nibble in bits 12 to 15 and the creation nibble in bits 8
  // to 11. In each nibble, 0x8 marks the time as present, 0x4 adds one second, and the low two
  // bits give the number of fraction bytes.
  Le(tail, (0x8u | 0x4u | 2u) << 12 | (0x8u | 3u) << 8, 2);
  // Two fraction bytes fill the top of the three-byte fraction: 0x34, 0x12 gives 0x123400.
  tail.push_back(0x34);
  tail.push_back(0x12);
  // The creation time carries its own DOS time, then three fraction bytes read least significant
  // first as 0x030201.
  Le(tail, f.dosTime, 4);
  tail.push_back(0x01);
  tail.push_back(0x02);
  tail.push_back(0x03);
  f.tail = tail;
  // Flag 0x1000 marks the tail as extended times.
  ReaderRun run(Archive({FileHeader(0x1000, f), EndBlock()}));
  ASSERT_TRUE(run.opened);
  ASSERT_GT(run.reader.ReadBlock(), 0u);
  const EntryHeader& h = run.reader.FileHeader();
  EXPECT_EQ(h.modificationTime.year, 2020);
  EXPECT_EQ(h.modificationTime.second, 21);
  EXPECT_EQ(h.modificationTime.ticks, 0x123400);
  EXPECT_EQ(h.creationTime.ticks, 0x030201);
  EXPECT_FALSE(h.accessTime.IsSet());
  EXPECT_FALSE(run.reader.HeaderDamaged());
}

TEST(PackedUnicodeName, DecodesEveryFlagFormAndCapsAt1023) {
  const uint8_t narrow[] = "abcdef";
  // high = 0x04; flags 00 01 10 11 -> 'x', 0x0441, 0x1234, run of 2 narrow chars (from position 3).
  const uint8_t enc[] = {0x04, 0x1B, 'x', 0x41, 0x34, 0x12, 0x00};
  WChar out[1024];
  // The run copies narrow characters 3 and 4 because three characters have been decoded before it.
  DecodePackedUnicodeName(narrow, 6, enc, sizeof(enc), out);
  EXPECT_EQ(out[0], u'x');
  EXPECT_EQ(out[1], 0x0441);
  EXPECT_EQ(out[2], 0x1234);
  EXPECT_EQ(out[3], u'd');
  EXPECT_EQ(out[4], u'e');
  EXPECT_EQ(out[5], 0);
  // Correction runs of 129 characters, repeated past the capacity.
  std::vector<uint8_t> many{0x00};
  for (int i = 0; i < 12; i++) {
    if (i % 4 == 0) many.push_back(0xFF);
    many.push_back(0xFF);
    many.push_back(0x01);
  }
  std::vector<uint8_t> longNarrow(1100, 'a');
  DecodePackedUnicodeName(longNarrow.data(), longNarrow.size(), many.data(), many.size(), out);
  EXPECT_EQ(WideLength(out), 1023u);
  EXPECT_EQ(out[0], u'b');
}

TEST(PackedUnicodeName, EncoderRoundTripsRandomNames) {
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every test run builds the same names; its upper
  // bits are used.
  auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int round = 0; round < 300; round++) {
    std::u16string wide;
    std::string narrow;
    size_t len = 1 + rnd() % 60;
    for (size_t i = 0; i < len; i++) {
      uint32_t kind = rnd() % 4;
      // Each character is a lowercase letter, a digit, or one from the ranges starting at 0x400 or
      // 0x4E00.
      char16_t c = kind == 0 ? char16_t('a' + rnd() % 26) : kind == 1 ? char16_t(0x400 + rnd() % 64)
                 : kind == 2 ? char16_t(0x4E00 + rnd() % 500) : char16_t('0' + rnd() % 10);
      wide.push_back(c);
      // The narrow name replaces each non-ASCII character with '_', so the packed form alone must
      // carry those characters.
      narrow.push_back(c < 0x80 ? char(c) : '_');
    }
    ByteBuffer packed;
    EncodePackedUnicodeName(narrow.c_str(), reinterpret_cast<const WChar*>(wide.c_str()), &packed);
    WChar out[1024];
    DecodePackedUnicodeName(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size(), packed.data(),
                            packed.size(), out);
    EXPECT_EQ(std::u16string(out), wide) << round;
  }
}

TEST(Charset, WideFromUtf8Vectors) {
  // A valid two-byte sequence decodes; a broken sequence stops decoding after "A"; a four-byte
  // sequence becomes a surrogate pair; a capacity of 2 has no room for the pair plus its
  // terminator, so the result is empty.
  struct Case { std::vector<uint8_t> in; size_t capacity; std::u16string out; } cases[] = {
      {{0x41, 0xC3, 0xA9, 0x42}, 10, u"A\u00E9B"},
      {{0x41, 0xC3, 0x41}, 10, u"A"},
      {{0xF0, 0x9F, 0x98, 0x80}, 10, u"\U0001F600"},
      {{0xF0, 0x9F, 0x98, 0x80}, 2, u""},
  };
  for (const Case& c : cases) {
    std::string s(c.in.begin(), c.in.end());
    WChar out[16];
    WideFromUtf8(s.c_str(), out, c.capacity);
    EXPECT_EQ(std::u16string(out), c.out);
  }
  // The 9s show that WideCopyBounded writes exactly 4 characters and nothing at index 4.
  WChar dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  WideCopyBounded(dst, u"abcdefghij", 4);
  EXPECT_EQ(dst[3], u'd');
  EXPECT_EQ(dst[4], 9);
}

TEST(Charset, OemCodePageRoundTrip) {
  char ansi[64], oem[64];
  // The OEM bytes must come back unchanged after conversion to ANSI and back.
  OemToAnsi("\x80\x81\xE1", ansi, sizeof(ansi));
  EXPECT_STREQ(ansi, "\u00C7\u00FC\u00DF");
  AnsiToOem(ansi, oem, sizeof(oem));
  EXPECT_STREQ(oem, "\x80\x81\xE1");
}

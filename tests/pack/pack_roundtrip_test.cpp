// Whatever the packer writes, the reader and decoder read back bit-exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "archive/service_decoder.h"
#include "base/error_state.h"
#include "crypt/cipher.h"
#include "crypt/crc32.h"
#include "decode/lz_decoder.h"
#include "pack/pack_job.h"
#include "pack/packer.h"
#include "support/capture_ui.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace {

struct Extracted {
  std::u16string name;
  std::vector<uint8_t> data;
  uint32_t attributes;
  bool folder;
  TimeRecord mtime;
  std::string salt;  // the data's salt, empty when it has none
  uint8_t method;
  bool solid;
};

// Reads every file of the archive with the reader, the packed stream and the decoder.
std::vector<Extracted> ReadAll(RunContext& run, const std::string& archive, const char* password, bool* crcOk) {
  char pw[128] = {};
  if (password) snprintf(pw, sizeof(pw), "%s", password);
  ArchiveReader reader(run, pw);
  *crcOk = true;
  std::vector<Extracted> out;
  if (!reader.Open(archive.c_str())) {
    *crcOk = false;
    return out;
  }
  PackedStream stream(run);
  std::unique_ptr<LzDecoder> decoderMade = LzDecoder::Create(stream);
  LzDecoder& decoder = *decoderMade;
  while (reader.ReadBlock() != 0) {
    if (reader.CurrentType() == BlockEnd) break;
    if (reader.CurrentType() != BlockFile) {
      reader.SkipBlock();
      continue;
    }
    const EntryHeader& h = reader.FileHeader();
    Extracted e;
    e.name = h.wideName[0] ? std::u16string(h.wideName) : std::u16string(h.name, h.name + strlen(h.name));
    e.attributes = h.attributes;
    e.folder = h.IsFolder();
    e.mtime = h.modificationTime;
    e.method = h.method;
    e.solid = (h.flags & FILE_SOLID) != 0;
    if (h.flags & FILE_HAS_SALT) e.salt.assign(reinterpret_cast<const char*>(h.salt), 8);
    if (!e.folder) {
      e.data.resize(h.unpackedSize);
      EntryTarget target;
      target.memory = e.data.data();
      target.memoryRoom = e.data.size();
      EntryReading reading;
      reading.password = pw;
      stream.Start(reader, h, target, reading);
      if (h.method == kMethodStored) {
        CopyStored(stream, int64_t(h.unpackedSize), false);
      } else {
        decoder.Decode(h.unpackVersion, (h.flags & FILE_SOLID) != 0, int64_t(h.unpackedSize));
      }
      if (stream.Sink().Crc() != h.dataCrc) *crcOk = false;
    }
    out.push_back(e);
    reader.SkipBlock();
  }
  return out;
}

struct InputFile {
  std::string path;
  std::vector<uint8_t> data;
};

// Keeps the lines the packer tells.
struct TellingProgress : PackProgress {
  explicit TellingProgress(std::vector<std::string>* lines) : told(lines) {}
  void OnError(const char* text) override { told->push_back(text); }
  std::vector<std::string>* told;
};

}  // namespace

class PackRoundTrip : public ::testing::TestWithParam<std::tuple<int, bool, int>> {};

TEST_P(PackRoundTrip, EveryLevelSolidAndEncrypted) {
  auto [level, solid, crypt] = GetParam();
  CaptureUi ui;
  ui.context.Errors().Reset();
  TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.File("in/sub") + "'").c_str()), 0);
  std::vector<InputFile> files = {
      {"in/a.txt", TextLike(70000, 1)},
      {"in/sub/r.bin", Random(5000, 2)},
      {"in/sub/empty", {}},
      {"in/sub/Грüße 日本 \U0001F600.txt", TextLike(3000, 3)},
      {"in/one", {42}},
  };
  for (const InputFile& f : files) dir.Write(f.path, f.data);
  std::vector<PackItem> items;
  std::string bad;
  ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
  PackOptions options;
  options.level = level;
  options.solid = solid;
  if (crypt) {
    options.password = "pässword";
    options.cryptVersion = crypt;
  }
  ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0);
  bool crcOk = false;
  std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), crypt ? "pässword" : nullptr, &crcOk);
  EXPECT_TRUE(crcOk) << ui.AllErrors();
  ASSERT_EQ(got.size(), items.size());
  for (const InputFile& f : files) {
    std::string inArchive = f.path;
    for (char& c : inArchive)
      if (c == '/') c = '\\';
    WChar wide[1024];
    WideFromNarrow(inArchive.c_str(), wide, 1024);
    bool found = false;
    for (const Extracted& e : got)
      if (e.name == std::u16string(wide)) {
        found = true;
        EXPECT_EQ(e.data, f.data) << f.path;
      }
    EXPECT_TRUE(found) << f.path;
  }
  EXPECT_TRUE(ui.errors.empty()) << ui.AllErrors();
  // One salt for the whole archive: the reader derives the key once.
  if (crypt) {
    for (const Extracted& e : got)
      if (!e.folder) EXPECT_EQ(e.salt, got.back().salt);
    EXPECT_EQ(got.back().salt.size(), 8u);
  }
}

// With hidden headers and no solid stream each file keeps its own salt (equal files must not
// show as equal data); the headers share one.
TEST(PackRoundTrip, HiddenHeadersOutsideSolidStreamsSaltEachFile) {
  CaptureUi ui;
  TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.File("in") + "'").c_str()), 0);
  dir.Write("in/a.txt", TextLike(1000, 9));
  dir.Write("in/b.txt", TextLike(1000, 9));
  std::vector<PackItem> items;
  std::string bad;
  ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
  PackOptions options;
  options.password = "pw";
  options.encryptHeaders = true;
  ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0);
  bool crcOk = false;
  std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), "pw", &crcOk);
  EXPECT_TRUE(crcOk);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].data, got[2].data);
  EXPECT_NE(got[1].salt, got[2].salt);
}

// -m1..-m3 never use PPM; -m5 takes it for text where it clearly wins; -mc:lz never.
TEST(PackRoundTrip, LevelsChooseTheMethod) {
  std::vector<uint8_t> text = TextLike(200000, 5);
  struct Case { int level; int ppmOrder; bool ppm; } cases[] = {
      {1, 0, false}, {3, 0, false}, {5, 0, true}, {5, -1, false}, {3, 6, true}};
  for (const Case& c : cases) {
    PackOptions options;
    options.level = c.level;
    options.ppmOrder = c.ppmOrder;
    Packer packer(options);
    PackedData out;
    ASSERT_TRUE(packer.Pack(text.data(), text.size(), false, &out));
    ASSERT_FALSE(out.bytes.empty());
    EXPECT_EQ((out.bytes[0] & 0x80) != 0, c.ppm) << "level " << c.level << " order " << c.ppmOrder;
  }
}

// Text on which PPM wins a quarter against LZ on its own: PPM outside a solid archive; in a
// solid one LZ, since LZ there also copies from the files before (here near-copies of each
// other), so the stream is exactly the LZ-only one.
TEST(PackRoundTrip, SolidStreamsTakePpmOnlyForALargeWin) {
  // Words with a few random hex digits after every line: a PPM trial gain of about 25%.
  std::mt19937 rng(7);
  std::vector<uint8_t> body;
  for (uint8_t c : TextLike(50000, 7)) {
    body.push_back(c);
    if (c != '\n') continue;
    for (int k = 0; k < 12; k++) body.push_back(uint8_t("0123456789abcdef"[rng() % 16]));
    body.push_back(' ');
  }
  std::vector<std::vector<uint8_t>> files;
  for (int i = 0; i < 4; i++) {
    files.push_back(body);
    files.back()[size_t(i + 1) * 9000] ^= 1;
  }
  auto pack = [&](bool solid, int ppmOrder, size_t count) {
    PackOptions options;
    options.level = 5;
    options.solid = solid;
    options.ppmOrder = ppmOrder;
    Packer packer(options);
    std::vector<uint8_t> all;
    for (size_t i = 0; i < count; i++) {
      PackedData out;
      EXPECT_TRUE(packer.Pack(files[i].data(), files[i].size(), i > 0, &out));
      all.insert(all.end(), out.bytes.begin(), out.bytes.end());
    }
    return all;
  };
  std::vector<uint8_t> alone = pack(false, 0, 1);
  ASSERT_FALSE(alone.empty());
  EXPECT_NE(alone[0] & 0x80, 0) << "outside a solid archive the file is PPM-coded";
  EXPECT_LT(alone.size(), pack(false, -1, 1).size());
  std::vector<uint8_t> solid = pack(true, 0, files.size());
  EXPECT_EQ(solid, pack(true, -1, files.size())) << solid.size();
}

// A solid -m5 set of text and binary files makes one stream of both methods: text files PPM,
// the program LZ with its filter, random data LZ; every file reads back bit-exact, also
// encrypted, and the stream holds both kinds of block.
TEST(PackRoundTrip, MixedTextAndBinarySolidStream) {
  FILE* self = fopen("/proc/self/exe", "rb");
  ASSERT_NE(self, nullptr);
  std::vector<uint8_t> program(300000);
  program.resize(fread(program.data(), 1, program.size(), self));
  fclose(self);
  std::vector<std::vector<uint8_t>> files = {
      TextLike(60000, 11), program,  TextLike(30000, 12), Random(3000, 13), TextLike(2000, 14),
      TextLike(300, 15),  Random(200, 16), TextLike(90000, 17), {}, TextLike(40000, 18)};
  for (int crypt : {0, 36}) {
    PackOptions options;
    options.level = 5;
    options.solid = true;
    if (crypt) {
      options.password = "mixed";
      options.cryptVersion = crypt;
    }
    Packer packer(options);
    std::vector<PackedData> packed(files.size());
    for (size_t i = 0; i < files.size(); i++) {
      ASSERT_TRUE(packer.Pack(files[i].data(), files[i].size(), i > 0, &packed[i]));
      EXPECT_EQ(packed[i].solid, i > 0);
    }
    struct Io : UnpackIo {
      const std::vector<uint8_t>* in = nullptr;
      size_t pos = 0;
      std::vector<uint8_t> out;
      int ReadPacked(uint8_t* buffer, int count) override {
        size_t n = std::min(in->size() - pos, size_t(count));
        memcpy(buffer, in->data() + pos, n);
        pos += n;
        return int(n);
      }
      bool WriteUnpacked(const uint8_t* data, size_t size) override {
        out.insert(out.end(), data, data + size);
        return true;
      }
    } io;
    std::unique_ptr<LzDecoder> decoderMade = LzDecoder::Create(io);
    LzDecoder& decoder = *decoderMade;
    CipherContext cipher;
    for (size_t i = 0; i < files.size(); i++) {
      std::vector<uint8_t> bytes = packed[i].bytes;
      if (crypt) {
        cipher.PrepareKey("mixed", packed[i].salt, true, false);
        cipher.DecryptInPlace(bytes.data(), bytes.size());
      }
      io.in = &bytes;
      io.pos = 0;
      io.out.clear();
      decoder.Decode(packed[i].unpackVersion, packed[i].solid, int64_t(files[i].size()));
      EXPECT_EQ(io.out, files[i]) << "file " << i << (crypt ? " encrypted" : "");
    }
    EXPECT_GT(decoder.Used().ppmBlocks, 1u);
    EXPECT_GT(decoder.Used().lzBlocks, 1u);
  }
}

// A solid archive takes its files grouped by kind (text, other data, programs), each kind by
// extension (case-blind) and name, after the folders; --keep-order and archives that are not
// solid keep the order given. Every file reads back bit-exact in either order.
TEST(PackRoundTrip, SolidArchivesGroupFilesByKind) {
  CaptureUi ui;
  TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.File("in/sub") + "'").c_str()), 0);
  std::vector<uint8_t> elf = Random(4000, 21);
  memcpy(elf.data(), "\x7F" "ELF", 4);
  std::vector<uint8_t> pe = Random(3000, 22);
  pe[0] = 'M', pe[1] = 'Z';
  std::vector<InputFile> files = {
      {"in/z.txt", TextLike(3000, 1)},  {"in/sub/a.py", TextLike(2000, 2)}, {"in/b.bin", Random(5000, 3)},
      {"in/prog", elf},                 {"in/sub/lib.SO", elf},            {"in/sub/c.TXT", TextLike(900, 4)},
      {"in/y.txt", TextLike(4000, 5)},  {"in/sub/setup.exe", pe},          {"in/a.bin", Random(100, 6)},
  };
  for (const InputFile& f : files) dir.Write(f.path, f.data);
  std::vector<PackItem> items;
  std::string bad;
  ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
  std::vector<std::u16string> given;
  for (const PackItem& item : items) given.push_back(item.archiveName);
  const std::vector<std::u16string> grouped = {
      u"in", u"in\\sub",                                                  // folders, as listed
      u"in\\sub\\a.py", u"in\\sub\\c.TXT", u"in\\y.txt", u"in\\z.txt",  // text
      u"in\\a.bin", u"in\\b.bin",                                        // other data
      u"in\\prog", u"in\\sub\\setup.exe", u"in\\sub\\lib.SO"};           // programs
  struct Case { bool solid, keepOrder; const std::vector<std::u16string>* order; } cases[] = {
      {true, false, &grouped}, {true, true, &given}, {false, false, &given}};
  for (const Case& c : cases) {
    PackOptions options;
    options.level = 3;
    options.solid = c.solid;
    options.keepOrder = c.keepOrder;
    ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0);
    bool crcOk = false;
    std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), nullptr, &crcOk);
    EXPECT_TRUE(crcOk);
    std::vector<std::u16string> names;
    for (const Extracted& e : got) names.push_back(e.name);
    EXPECT_EQ(names, *c.order) << "solid " << c.solid << " keep " << c.keepOrder;
    for (const InputFile& f : files) {
      std::u16string name = u"in";
      for (char ch : f.path.substr(2)) name += ch == '/' ? u'\\' : char16_t(ch);
      for (const Extracted& e : got)
        if (e.name == name) EXPECT_EQ(e.data, f.data) << f.path;
    }
    remove(dir.File("t.kiv").c_str());
  }
  EXPECT_TRUE(ui.errors.empty()) << ui.AllErrors();
}

INSTANTIATE_TEST_SUITE_P(Levels, PackRoundTrip,
                         ::testing::Values(std::make_tuple(0, false, 0), std::make_tuple(1, false, 0),
                                           std::make_tuple(3, true, 0), std::make_tuple(5, false, 0),
                                           std::make_tuple(5, true, 0), std::make_tuple(0, false, 36),
                                           std::make_tuple(3, true, 29), std::make_tuple(2, false, 36)));

TEST(PackRoundTrip, WrongPasswordFailsTheChecksum) {
  CaptureUi ui;
  TempDir dir;
  dir.Write("f.txt", TextLike(1000, 9));
  std::vector<PackItem> items;
  std::string bad;
  ASSERT_TRUE(CollectInputs({dir.File("f.txt")}, &items, &bad));
  PackOptions options;
  options.password = "right";
  ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0);
  bool crcOk = true;
  ReadAll(ui.context, dir.File("t.kiv"), "wrong", &crcOk);
  EXPECT_FALSE(crcOk);
}

// A program packed with the executable filter in the middle of a solid stream: its filter
// offsets count from the start of the file, not of the stream.
TEST(PackRoundTrip, FilteredProgramAfterOtherFilesInSolidStream) {
  CaptureUi ui;
  TempDir dir;
  FILE* self = fopen("/proc/self/exe", "rb");
  ASSERT_NE(self, nullptr);
  std::vector<uint8_t> program(400000);
  program.resize(fread(program.data(), 1, program.size(), self));
  fclose(self);
  ASSERT_EQ(system(("mkdir -p '" + dir.File("in") + "'").c_str()), 0);
  dir.Write("in/a.txt", TextLike(50000, 4));
  dir.Write("in/b.exe", program);
  std::vector<PackItem> items;
  std::string bad;
  ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
  PackOptions options;
  options.solid = true;
  options.ppmOrder = -1;
  ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0);
  bool crcOk = false;
  std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), nullptr, &crcOk);
  EXPECT_TRUE(crcOk) << ui.AllErrors();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].data, program);
}

// Files larger than the packer's read buffer (1 MB here) are read and packed piece by piece:
// every method, filters, solid streams and encryption still read back bit-exact, and the files
// around them are packed as before.
TEST(PackRoundTrip, LargeFilesArePackedInPieces) {
  std::vector<uint8_t> big = TextLike(1300000, 21);
  std::vector<uint8_t> tail = Random(300000, 22);
  big.insert(big.end(), tail.begin(), tail.end());
  // An x86 program's look: the chooser picks the executable filter for the whole file.
  std::vector<uint8_t> program = Random(1300000, 23);
  for (size_t i = 0; i < program.size(); i += 7) program[i] = 0xE8;
  memcpy(program.data(), "\x7F" "ELF\x01\x01\x01", 7);
  program[18] = 3;
  program[19] = 0;
  std::vector<uint8_t> small = TextLike(3000, 24);
  struct Case {
    int level;
    bool solid;
    int crypt;
    int ppmOrder;
  } cases[] = {{0, false, 36, 0}, {1, false, 0, 0}, {3, true, 29, 0}, {3, false, 36, 6}, {2, true, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " solid " << c.solid << " crypt " << c.crypt
                                    << " ppm " << c.ppmOrder);
    CaptureUi ui;
    ui.context.Errors().Reset();
    TempDir dir;
    ASSERT_EQ(system(("mkdir -p '" + dir.File("in") + "'").c_str()), 0);
    dir.Write("in/a.txt", small);
    dir.Write("in/b.dat", big);
    dir.Write("in/c.exe", program);
    dir.Write("in/d.txt", small);
    std::vector<PackItem> items;
    std::string bad;
    ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
    PackOptions options;
    options.level = c.level;
    options.solid = c.solid;
    options.ppmOrder = c.ppmOrder;
    options.readBuffer = 1u << 20;
    if (c.crypt) {
      options.password = "pw";
      options.cryptVersion = c.crypt;
    }
    ASSERT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, nullptr), 0) << ui.AllErrors();
    bool crcOk = false;
    std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), c.crypt ? "pw" : nullptr, &crcOk);
    EXPECT_TRUE(crcOk) << ui.AllErrors();
    ASSERT_EQ(got.size(), 5u);
    // (A solid archive takes the files grouped by kind: found by name.)
    auto data = [&got](const char16_t* name) {
      for (const Extracted& e : got)
        if (e.name == name) return e.data;
      return std::vector<uint8_t>{1};
    };
    EXPECT_EQ(data(u"in\\a.txt"), small);
    EXPECT_EQ(data(u"in\\b.dat"), big);
    EXPECT_EQ(data(u"in\\c.exe"), program);
    EXPECT_EQ(data(u"in\\d.txt"), small);
    EXPECT_TRUE(ui.errors.empty()) << ui.AllErrors();
  }
}

// A file that grows or shrinks between the listing and the reading is packed as read (up to
// its listed size), with a warning, whether it is read whole or in pieces.
TEST(PackRoundTrip, FilesChangingWhileReadAreReported) {
  for (size_t size : {size_t(5000), size_t(3) << 20}) {
    for (long change : {-1000L, 1000L}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " change " << change);
      CaptureUi ui;
      ui.context.Errors().Reset();
      TempDir dir;
      std::vector<uint8_t> data = TextLike(size, 31);
      dir.Write("f.txt", data);
      std::vector<PackItem> items;
      std::string bad;
      ASSERT_TRUE(CollectInputs({dir.File("f.txt")}, &items, &bad));
      data = TextLike(size + change, 32);
      dir.Write("f.txt", data);
      std::vector<std::string> told;
      TellingProgress progress(&told);
      PackOptions options;
      options.level = 1;
      options.readBuffer = 1u << 20;
      EXPECT_EQ(RunPack(ui.context, dir.File("t.kiv"), items, options, &progress), 1);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_NE(told[0].find("changed while being read"), std::string::npos) << told[0];
      bool crcOk = false;
      std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), nullptr, &crcOk);
      EXPECT_TRUE(crcOk);
      ASSERT_EQ(got.size(), 1u);
      data.resize(std::min(data.size(), size));
      EXPECT_EQ(got[0].data, data);
    }
  }
}

// A coding that does not decode back (one byte of it changed, as a coder fault would change it)
// is caught before the archive is committed: the file is packed again at a lower level without
// the stream before it, or stored when it was coded piece by piece; a warning names it, the
// exit code is 1, and the archive reads back bit-exact. Without the check the same run ends
// with 0 and an archive that fails its checksums.
TEST(PackRoundTrip, PackedDataThatDoesNotDecodeBackIsPackedAgain) {
  std::vector<uint8_t> text = TextLike(40000, 41);
  std::vector<uint8_t> big = TextLike(1500000, 42);
  std::vector<uint8_t> mixed = TextLike(30000, 43);
  std::vector<uint8_t> noise = Random(20000, 44);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  struct Case {
    int level;
    bool solid;
    int ppmOrder;
  } cases[] = {{5, false, 0}, {5, true, -1}, {4, true, 6}, {1, false, 0}};
  for (const Case& c : cases) {
    for (bool verify : {true, false}) {
      SCOPED_TRACE(testing::Message() << "level " << c.level << " solid " << c.solid << " ppm " << c.ppmOrder
                                      << " verify " << verify);
      CaptureUi ui;
      ui.context.Errors().Reset();
      TempDir dir;
      ASSERT_EQ(system(("mkdir -p '" + dir.File("in") + "'").c_str()), 0);
      dir.Write("in/a.txt", text);
      dir.Write("in/b.txt", big);  // past the read buffer: packed piece by piece
      dir.Write("in/c.dat", mixed);
      std::vector<PackItem> items;
      std::string bad;
      ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
      std::vector<std::string> told;
      TellingProgress progress(&told);
      PackOptions options;
      options.level = c.level;
      options.solid = c.solid;
      options.ppmOrder = c.ppmOrder;
      options.readBuffer = 1u << 20;
      options.keepOrder = true;
      options.threads = 1;
      options.verify = verify;
      options.damageForTests = true;
      int code = RunPack(ui.context, dir.File("t.kiv"), items, options, &progress);
      bool crcOk = false;
      std::vector<Extracted> got = ReadAll(ui.context, dir.File("t.kiv"), nullptr, &crcOk);
      ASSERT_EQ(got.size(), 4u);
      if (!verify) {
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(crcOk);
        continue;
      }
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(crcOk) << ui.AllErrors();
      ASSERT_EQ(told.size(), 3u);
      for (const std::string& line : told) EXPECT_NE(line.find("did not decode back"), std::string::npos) << line;
      EXPECT_NE(told[1].find("b.txt"), std::string::npos) << told[1];
      EXPECT_NE(told[1].find("stored instead"), std::string::npos) << told[1];
      EXPECT_EQ(got[1].data, text);
      EXPECT_EQ(got[2].data, big);
      EXPECT_EQ(got[3].data, mixed);
      EXPECT_EQ(got[2].method, kMethodStored);
      for (int i : {1, 3}) {
        EXPECT_FALSE(got[i].solid);
        EXPECT_LT(got[i].method, kMethodStored + c.level);
      }
    }
  }
}

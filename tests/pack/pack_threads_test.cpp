// -mt N: the archive is the same for any number of threads, its errors and messages too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "crypt/cipher.h"
#include "pack/pack_job.h"
#include "support/capture_ui.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> ReadPrefix(const char* path, size_t n) {
  std::vector<uint8_t> out(n);
  FILE* f = fopen(path, "rb");
  size_t got = f ? fread(out.data(), 1, n, f) : 0;
  if (f) fclose(f);
  out.resize(got);
  return out;
}

// Text of several sizes (PPM trials at -m4 and -m5), code (the executable filters), data that
// does not shrink (stored outside solid streams), empty files, and files larger than the read
// buffer (packed piece by piece by the writing thread while the workers go on).
void MakeInputs(const TempDir& dir) {
  ASSERT_EQ(system(("mkdir -p '" + dir.File("in/text") + "' '" + dir.File("in/bin") + "' '" +
                    dir.File("in/empty dir") + "'").c_str()), 0);
  for (int i = 0; i < 24; i++) dir.Write("in/text/t" + std::to_string(i) + ".txt", TextLike(300 + i * i * 150, i));
  dir.Write("in/text/large.txt", TextLike(1100000, 99));
  dir.Write("in/bin/noise.bin", Random(200000, 7));
  dir.Write("in/bin/small-noise", Random(900, 8));
  dir.Write("in/bin/empty", {});
  dir.Write("in/bin/code", ReadPrefix("/proc/self/exe", 400000));
  dir.Write("in/bin/large-code", ReadPrefix("/proc/self/exe", 1100000));
  for (int i = 0; i < 6; i++) dir.Write("in/bin/mixed" + std::to_string(i), Random(1000 + i * 3000, 20 + i));
}

// Everything an entry's packed data is: header fields, and the packed bytes (decrypted, since
// every run draws new salts).
std::vector<std::string> Entries(RunContext& run, const std::string& archive, const char* password) {
  char pw[128] = {};
  if (password) snprintf(pw, sizeof(pw), "%s", password);
  ArchiveReader reader(run, pw);
  std::vector<std::string> out;
  if (!reader.Open(archive.c_str())) return {"cannot open"};
  while (reader.ReadBlock() != 0 && reader.CurrentType() != BlockEnd) {
    if (reader.CurrentType() != BlockFile) {
      reader.SkipBlock();
      continue;
    }
    const EntryHeader& h = reader.FileHeader();
    char line[400];
    snprintf(line, sizeof(line), "%s method %d version %d flags %x packed %llu unpacked %llu crc %08x", h.name,
             h.method, h.unpackVersion, unsigned(h.flags & ~FILE_HAS_SALT), (unsigned long long)h.packedSize,
             (unsigned long long)h.unpackedSize, h.dataCrc);
    std::string entry = line;
    std::vector<uint8_t> packed(size_t(h.packedSize));
    reader.Seek(reader.DataStart(h), SeekBegin);
    if (!packed.empty() && reader.Read(packed.data(), packed.size()) != int(packed.size())) entry += " short";
    if (h.flags & FILE_ENCRYPTED) {
      CipherContext cipher;
      cipher.PrepareKey(pw, (h.flags & FILE_HAS_SALT) ? h.salt : nullptr, h.unpackVersion >= 36, false);
      cipher.DecryptInPlace(packed.data(), packed.size());
    }
    entry.append(packed.begin(), packed.end());
    out.push_back(entry);
    reader.SkipBlock();
  }
  return out;
}

class Messages : public PackProgress {
 public:
  std::vector<std::string> lines;
  uint64_t bytes = 0;
  std::vector<std::string> done;
  void OnError(const char* text) override { lines.push_back(text); }
  void OnBytes(uint64_t count) override { bytes += count; }
  void OnItemDone(const PackItem& item, uint64_t) override { done.push_back(item.path); }
};

struct Case {
  int level;
  bool solid;
  const char* password;
  bool hideHeaders;
  uint64_t volumeSize;
  int ppmOrder;
};

}  // namespace

class PackThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInputs(dir);
    std::string bad;
    ASSERT_TRUE(CollectInputs({dir.File("in")}, &items, &bad));
  }
  CaptureUi ui;
  TempDir dir;
  std::vector<PackItem> items;
};

TEST_F(PackThreads, SameArchiveForAnyNumberOfThreads) {
  const Case cases[] = {
      {3, false, nullptr, false, 0, 0}, {5, true, nullptr, false, 0, 0},  {3, false, "pw", true, 0, 0},
      {3, true, nullptr, false, 700000, 0}, {1, false, nullptr, false, 0, 0}, {1, true, nullptr, false, 0, 0},
      {3, true, nullptr, false, 0, 0},  {5, false, nullptr, false, 0, 0}, {4, true, nullptr, false, 0, 0},
      {3, true, nullptr, false, 0, 6},  {0, false, nullptr, false, 0, 0}, {3, false, "pw", false, 0, 0},
      {5, true, "pw", false, 0, 0},
      {2, true, "pw", true, 0, 0},      {3, false, nullptr, false, 700000, 0},
  };
#ifdef KIV_EMULATED_TESTS
  // (the 32-bit build runs under an emulator, many times slower: a few cases)
  const size_t count = 4;
#else
  const size_t count = sizeof(cases) / sizeof(cases[0]);
#endif
  for (const Case& c : std::vector<Case>(cases, cases + count)) {
    SCOPED_TRACE("-m" + std::to_string(c.level) + (c.solid ? " -s" : "") + (c.password ? " -p" : "") +
                 (c.hideHeaders ? " -hp" : "") + (c.volumeSize ? " -v" : "") + (c.ppmOrder ? " -mc:ppm" : ""));
    std::vector<std::vector<std::string>> entries;
    std::vector<std::vector<uint8_t>> bytes;
    ASSERT_EQ(system(("rm -f '" + dir.path + "'/t*.kiv").c_str()), 0);
    for (int threads : {1, 2, 4}) {
      PackOptions options;
      options.level = c.level;
      options.solid = c.solid;
      options.ppmOrder = c.ppmOrder;
      options.readBuffer = size_t(1) << 20;
      options.volumeSize = c.volumeSize;
      options.threads = threads;
      if (c.password) {
        options.password = c.password;
        options.encryptHeaders = c.hideHeaders;
      }
      std::string name = "t" + std::to_string(threads) + (c.volumeSize ? ".part1.kiv" : ".kiv");
      Messages messages;
      ASSERT_EQ(RunPack(ui.context, dir.File(name), items, options, &messages), 0) << ui.AllErrors();
      EXPECT_TRUE(messages.lines.empty());
      EXPECT_EQ(messages.done.size(), items.size());
      entries.push_back(Entries(ui.context, dir.File(name), c.password));
      if (c.volumeSize) {
        // Every volume, byte for byte.
        std::vector<uint8_t> all;
        for (int v = 1; dir.Exists("t" + std::to_string(threads) + ".part" + std::to_string(v) + ".kiv"); v++) {
          std::vector<uint8_t> part = dir.Read("t" + std::to_string(threads) + ".part" + std::to_string(v) + ".kiv");
          all.insert(all.end(), part.begin(), part.end());
          all.push_back('|');
        }
        bytes.push_back(all);
      } else {
        bytes.push_back(dir.Read(name));
      }
    }
    ASSERT_GE(entries[0].size(), 3u);
    for (size_t t = 1; t < entries.size(); t++) {
      EXPECT_EQ(entries[t], entries[0]) << "threads run " << t;
      if (!c.password) EXPECT_EQ(bytes[t], bytes[0]) << "threads run " << t;
    }
  }
}

// A file that is gone and one that shrank after the listing: the same lines in the same order,
// the same warning code, and the same archive with one thread and with four.
TEST_F(PackThreads, SameMessagesAndCodesForAnyNumberOfThreads) {
  ASSERT_EQ(remove(dir.File("in/text/t5.txt").c_str()), 0);
  dir.Write("in/text/t9.txt", TextLike(100, 1));
  for (bool solid : {false, true}) {
    std::vector<std::string> first;
    std::vector<uint8_t> firstBytes;
    for (int threads : {1, 4}) {
      PackOptions options;
      options.solid = solid;
      options.threads = threads;
      Messages messages;
      std::string name = "e" + std::to_string(threads) + ".kiv";
      EXPECT_EQ(RunPack(ui.context, dir.File(name), items, options, &messages), ExitWarning);
      ASSERT_EQ(messages.lines.size(), 2u);
      // (A solid archive takes the files grouped by kind: the lines come in the archive's order.)
      std::string both = messages.lines[0] + "\n" + messages.lines[1];
      EXPECT_NE(both.find("Cannot open"), std::string::npos) << both;
      EXPECT_NE(both.find("changed while being read"), std::string::npos) << both;
      if (threads == 1) {
        first = messages.lines;
        firstBytes = dir.Read(name);
      } else {
        EXPECT_EQ(messages.lines, first);
        EXPECT_EQ(dir.Read(name), firstBytes);
      }
    }
  }
}

// The archive writer's files: whole under their real names or not there at all.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "crypt/crc32.h"
#include "support/temp_dir.h"
#include "archive/one_entry_archive.h"

namespace {

std::set<std::string> Names(const TempDir& dir) {
  std::set<std::string> out;
  DIR* d = opendir(dir.path.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.insert(n);
  }
  if (d) closedir(d);
  return out;
}

// Starts an archive of one stored entry of size bytes; finished only when finish is set.
void WriteArchive(const std::string& name, uint64_t volumeSize, size_t size, bool finish,
                  const TempDir& dir, std::set<std::string>* seenBeforeFinish) {
  ArchiveWriter writer;
  ArchiveWriterOptions options;
  options.volumeSize = volumeSize;
  ASSERT_TRUE(writer.Create(name.c_str(), options));
  WriteOneStoredEntry(writer, size);
  *seenBeforeFinish = Names(dir);
  if (finish) {
    ASSERT_TRUE(writer.Finish());
  }
}

}  // namespace

TEST(ArchiveWriter, ArchivesAppearWholeOrNotAtAll) {
  struct Case {
    const char* what;
    uint64_t volumeSize;
    bool finish;
    std::set<std::string> after;  // the folder's files after the writer is gone
  };
  const Case cases[] = {
      {"interrupted", 0, false, {"a.kiv"}},  // the old archive stays as it was
      {"finished", 0, true, {"a.kiv"}},
      {"interrupted volumes", 2048, false, {"a.kiv"}},
      {"finished volumes", 2048, true, {"a.kiv", "a.part1.kiv", "a.part2.kiv", "a.part3.kiv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.kiv", {'O', 'L', 'D'});
    std::set<std::string> during;
    WriteArchive(dir.File("a.kiv"), c.volumeSize, 5000, c.finish, dir, &during);
    // While it is written, no real name is taken or touched: only temporary names are new.
    EXPECT_EQ(dir.Read("a.kiv").size() == 3 || c.finish, true);
    for (const std::string& n : during) {
      EXPECT_TRUE(n == "a.kiv" || n.find(".partial") != std::string::npos) << n;
    }
    EXPECT_EQ(Names(dir), c.after);
    std::vector<uint8_t> archive = dir.Read(c.volumeSize ? (c.finish ? "a.part1.kiv" : "a.kiv") : "a.kiv");
    if (c.finish) {
      EXPECT_GT(archive.size(), 1000u);
    } else {
      EXPECT_EQ(archive, (std::vector<uint8_t>{'O', 'L', 'D'}));
    }
  }
}

// The entry's header is written again at EndEntry and in every volume the data reaches. By then
// the caller's salt and name buffers may be gone (a file packed piece by piece keeps its salt in
// a local of the function that began the entry): every copy of the header must carry the salt
// and name given at BeginEntry.
TEST(ArchiveWriter, HeadersKeepTheEntrysSaltAfterTheCallersCopyIsGone) {
  for (uint64_t volumeSize : {uint64_t(0), uint64_t(2048)}) {
    SCOPED_TRACE(volumeSize);
    TempDir dir;
    ArchiveWriter writer;
    ArchiveWriterOptions options;
    options.volumeSize = volumeSize;
    ASSERT_TRUE(writer.Create(dir.File("s.kiv").c_str(), options));
    uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::u16string entryName = u"data.bin";
    EntryInfo info;
    info.name = entryName.c_str();
    info.unpackedSize = 5000;
    info.salt = salt;
    ASSERT_TRUE(writer.BeginEntry(info));
    memset(salt, 0xEE, sizeof(salt));
    entryName.assign(8, u'X');
    std::vector<uint8_t> data(5008, 0x5A);
    ASSERT_TRUE(writer.WritePacked(data.data(), data.size()));
    ASSERT_TRUE(writer.EndEntry(0, 5000));
    ASSERT_TRUE(writer.Finish());

    RunContext run;
    ArchiveReader reader(run);
    ASSERT_TRUE(reader.Open(dir.File(volumeSize ? "s.part1.kiv" : "s.kiv").c_str()));
    int parts = 0;
    for (;;) {
      while (reader.ReadBlock() != 0 && reader.CurrentType() != BlockFile && reader.CurrentType() != BlockEnd)
        reader.SkipBlock();
      if (reader.CurrentType() == BlockFile) {
        parts++;
        EXPECT_EQ(std::vector<uint8_t>(reader.FileHeader().salt, reader.FileHeader().salt + 8),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_STREQ(reader.FileHeader().name, "data.bin");
        reader.SkipBlock();
        continue;
      }
      if (!volumeSize || !(reader.EndHeader().flags & END_MORE_VOLUMES) ||
          !reader.ContinueInNextVolume(nullptr, 'L'))
        break;
      if (reader.CurrentType() == BlockFile) reader.Seek(reader.BlockStartOffset(), SeekBegin);
    }
    EXPECT_EQ(parts, volumeSize ? 3 : 1);
  }
}

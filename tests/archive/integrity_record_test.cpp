// The integrity record of installers: written for each volume, passed over by the reader, and
// checked against damaged, truncated and signed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/integrity_record.h"
#include "crypt/crc32.h"
#include "support/capture_ui.h"
#include "support/temp_dir.h"
#include "archive/one_entry_archive.h"

namespace {

// An installer-like archive: prefix bytes, then one stored entry of size bytes; record on request.
void WriteArchive(const std::string& name, bool record, uint64_t volumeSize, size_t size) {
  // volumeSize 0 writes one file; a nonzero size splits the archive, and oldVolumeNames gives the
  // later volumes names such as setup.k00.
  ArchiveWriter writer;
  ArchiveWriterOptions options;
  options.integrityRecord = record;
  options.volumeSize = volumeSize;
  options.oldVolumeNames = true;
  const uint8_t prefix[] = {'M', 'Z', 0, 0, 'm', 'o', 'd', 'u', 'l', 'e'};
  ASSERT_TRUE(writer.Create(name.c_str(), options, prefix, sizeof(prefix)));
  WriteOneStoredEntry(writer, size);
  ASSERT_TRUE(writer.Finish());
}

// The verdict on name, and the volume it names.
IntegrityResult Check(const std::string& name, std::string* volume = nullptr) {
  // Each check gets its own CaptureUi and reader, so errors from one case do not carry into the
  // next.
  CaptureUi ui;
  ArchiveReader reader(ui.context);
  // An archive the reader cannot open yields IntegrityAbsent, the same verdict as an archive
  // without a record.
  if (!reader.Open(name.c_str())) return IntegrityAbsent;
  char buffer[1024];
  // The name is copied into a writable buffer because CheckArchiveIntegrity can replace it with
  // the volume it names; EveryVolumeCarriesItsOwnRecord reads it back.
  snprintf(buffer, sizeof(buffer), "%s", name.c_str());
  IntegrityResult result = CheckArchiveIntegrity(reader, buffer, sizeof(buffer));
  if (volume) *volume = buffer;
  return result;
}

}  // namespace

TEST(IntegrityRecord, RecordBytesParseBackAndTheirHeaderChecksumHolds) {
  TempDir dir;
  // A record followed by 5 covered bytes of 0xAB; the CRC passed is that of those 5 bytes.
  std::vector<uint8_t> bytes(kIntegrityRecordSize + 5, 0xAB);
  BuildIntegrityRecord(bytes.data(), 5, Crc32Of(bytes.data() + kIntegrityRecordSize, 5));
  dir.Write("r", bytes);
  DiskFile file(nullptr);
  ASSERT_TRUE(file.Open(dir.File("r").c_str()));
  EXPECT_EQ(IntegrityIntact, CheckIntegrityRecord(file, 0));
  bytes[40] ^= 1;  // the covered size, under the header's checksum
  dir.Write("r", bytes);
  DiskFile changed(nullptr);
  ASSERT_TRUE(changed.Open(dir.File("r").c_str()));
  EXPECT_EQ(IntegrityDamaged, CheckIntegrityRecord(changed, 0));
}

TEST(IntegrityRecord, DamageTruncationAndAppendedBytes) {
  struct Case {
    const char* what;
    bool record;
    int flipFromEnd;   // flips the byte this far from the end (0: none)
    size_t cut;        // bytes cut from the end
    size_t appended;   // bytes appended (a signature)
    IntegrityResult expected;
  };
  // With a 10000-byte entry, a flip 2000 bytes from the end hits entry data, and one 3 bytes from
  // the end hits the end block. Bytes appended past the covered area leave an intact file intact
  // but do not hide damage. Without a record, every file reads as absent, damaged or not.
  const Case cases[] = {
      {"intact", true, 0, 0, 0, IntegrityIntact},
      {"a damaged data byte", true, 2000, 0, 0, IntegrityDamaged},
      {"a damaged end block", true, 3, 0, 0, IntegrityDamaged},
      {"truncated", true, 0, 300, 0, IntegrityDamaged},
      {"a signature appended", true, 0, 0, 4096, IntegrityIntact},
      {"damaged, then signed", true, 2000, 0, 4096, IntegrityDamaged},
      {"no record", false, 0, 0, 0, IntegrityAbsent},
      {"no record, damaged", false, 2000, 0, 0, IntegrityAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string name = dir.File("setup.exe");
    WriteArchive(name, c.record, 0, 10000);
    std::vector<uint8_t> bytes = dir.Read("setup.exe");
    // The flip comes before the cut and the append, so its distance counts from the end of the
    // file as written.
    if (c.flipFromEnd) bytes[bytes.size() - size_t(c.flipFromEnd)] ^= 0x20;
    bytes.resize(bytes.size() - c.cut);
    bytes.insert(bytes.end(), c.appended, 0x5A);
    dir.Write("setup.exe", bytes);
    EXPECT_EQ(c.expected, Check(name));
  }
}

TEST(IntegrityRecord, ReadersPassTheRecordOverAndFindTheEntry) {
  TempDir dir;
  std::string name = dir.File("setup.exe");
  // A 100-byte entry: the record must neither raise an error nor hide the entry from the reader.
  WriteArchive(name, true, 0, 100);
  CaptureUi ui;
  ArchiveReader reader(ui.context);
  ASSERT_TRUE(reader.Open(name.c_str()));
  EXPECT_EQ(0, ui.context.Errors().Code());
  ASSERT_NE(0u, reader.FindBlock(BlockFile));
  EXPECT_STREQ("data.bin", reader.FileHeader().name);
  EXPECT_EQ("", ui.AllErrors());
}

TEST(IntegrityRecord, EveryVolumeCarriesItsOwnRecord) {
  TempDir dir;
  std::string name = dir.File("setup.exe");
  // 4096-byte volumes for a 10000-byte entry give more than one volume; setup.k00 is the second.
  WriteArchive(name, true, 4096, 10000);
  std::string volume;
  EXPECT_EQ(IntegrityIntact, Check(name, &volume));
  std::vector<uint8_t> second = dir.Read("setup.k00");
  ASSERT_GT(second.size(), 1000u);
  // After a byte in the middle of the second volume is flipped, the verdict turns Damaged and the
  // buffer names that volume, so each volume is checked against its own record.
  second[second.size() / 2] ^= 1;
  dir.Write("setup.k00", second);
  EXPECT_EQ(IntegrityDamaged, Check(name, &volume));
  EXPECT_EQ(dir.File("setup.k00"), volume);
}

// Service blocks written after an entry ("ACL", "STM") read back exactly, plain and encrypted,
// and an extraction where the system keeps no streams passes them over without an error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "crypt/crc32.h"
#include "base/error_state.h"
#include "base/extract_options.h"
#include "extract/file_extractor.h"
#include "pack/packer.h"
#include "support/capture_ui.h"
#include "support/temp_dir.h"

namespace {

// One service block to write after the host entry: the block's name, the UTF-16 text stored as its
// extra field, and its payload bytes.
struct Service {
  std::string name;
  std::u16string extra;
  std::string data;
};

// Builds an archive with one entry, host.txt, followed by each service block in vector order. One
// packer serves the host entry and every block, so all of them share one password. An ASSERT
// failure here returns only from this helper, and the test then goes on to open whatever file was
// left.
void WriteArchive(const std::string& path, const std::string& password, const std::vector<Service>& services) {
  PackOptions options;
  options.level = 0;
  options.password = password;
  Packer packer(options);
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str(), ArchiveWriterOptions()));
  const std::string content = "host file contents";
  EntryInfo info;
  info.name = u"host.txt";
  info.unpackedSize = content.size();
  PackedData packed;
  ASSERT_TRUE(packer.Pack(reinterpret_cast<const uint8_t*>(content.data()), content.size(), false, &packed));
  info.method = packed.method;
  info.unpackVersion = packed.unpackVersion;
  // A salt is passed only when the packer made one; otherwise null.
  info.salt = packed.hasSalt ? packed.salt : nullptr;
  ASSERT_TRUE(writer.BeginEntry(info));
  ASSERT_TRUE(writer.WritePacked(packed.bytes.data(), packed.bytes.size()));
  // The CRC and size are taken over the unpacked content, so the reader checks them against the
  // original bytes.
  ASSERT_TRUE(writer.EndEntry(Crc32Of(content.data(), content.size()), content.size()));
  for (const Service& s : services) {
    // Stores the extra text as little-endian UTF-16, low byte first. For example, ':' becomes
    // 0x3A, 0x00.
    std::vector<uint8_t> extra;
    for (char16_t c : s.extra) {
      extra.push_back(uint8_t(c));
      extra.push_back(uint8_t(c >> 8));
    }
    PackedData data;
    // Each payload gets its own PackStored call, so the block's method, unpack version and salt
    // come from that call and not from the host entry's.
    ASSERT_TRUE(packer.PackStored(reinterpret_cast<const uint8_t*>(s.data.data()), s.data.size(), &data));
    ServiceInfo si;
    // name and extra point into s.name and the local vector. Both stay alive until AddServiceBlock
    // returns in this iteration.
    si.name = s.name.c_str();
    si.extra = extra.data();
    si.extraSize = extra.size();
    si.method = data.method;
    si.unpackVersion = data.unpackVersion;
    si.salt = data.hasSalt ? data.salt : nullptr;
    // The size is narrowed to 32 bits; the largest payload here, 100000 bytes, fits.
    si.unpackedSize = uint32_t(s.data.size());
    si.dataCrc = Crc32Of(s.data.data(), s.data.size());
    ASSERT_TRUE(writer.AddServiceBlock(si, data.bytes.data(), data.bytes.size()));
  }
  // Finish comes only after every block has been added.
  ASSERT_TRUE(writer.Finish());
}

TEST(ServiceBlocks, ReadBackPlainAndEncrypted) {
  const std::vector<Service> services = {
      {"ACL", u"", std::string("\x01\x00\x04\x80", 4) + std::string(16, '\0')},
      {"STM", u":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"},
      {"STM", u":empty", ""},
      {"STM", u":big", std::string(100000, 'b')},
  };
  // Runs once with no password and once with "secret", to cover the plain and the encrypted
  // layout.
  for (const char* password : {"", "secret"}) {
    CaptureUi ui;
    // Clears errors so the Code() check below reflects only this pass.
    ui.context.Errors().Reset();
    TempDir dir;
    WriteArchive(dir.File("a.kiv"), password, services);
    // The reader gets the password from a zero-filled 128-byte buffer; snprintf always terminates
    // it.
    char pw[128] = {};
    snprintf(pw, sizeof(pw), "%s", password);
    ArchiveReader reader(ui.context, pw);
    ASSERT_TRUE(reader.Open(dir.File("a.kiv").c_str()));
    size_t seen = 0;
    // Stops at a zero return or at the end block. Every block, service or not, is then skipped to
    // reach the next header.
    while (reader.ReadBlock() != 0 && reader.CurrentType() != BlockEnd) {
      if (reader.CurrentType() == BlockService) {
        // Guards the index, so an extra block fails the test instead of reading past the vector.
        ASSERT_LT(seen, services.size());
        const Service& want = services[seen++];
        EXPECT_EQ(want.name, reader.ServiceHeader().name);
        const ByteBuffer& extra = reader.ServiceHeader().serviceData;
        std::u16string name;
        // Rebuilds the UTF-16 text from byte pairs; a trailing odd byte is dropped by i + 1 <
        // size. For the ACL block the extra is empty and the name stays empty.
        for (size_t i = 0; i + 1 < extra.size(); i += 2) name.push_back(char16_t(extra[i] | extra[i + 1] << 8));
        EXPECT_EQ(want.extra, name);
        ByteBuffer data;
        // The stream message names the block and password, so a failure shows which of the eight
        // reads went wrong.
        ASSERT_TRUE(reader.LoadServiceData(&data, nullptr)) << want.name << " " << password;
        EXPECT_EQ(want.data, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
      }
      reader.SkipBlock();
    }
    // Every written block must be seen, none lost and none merged.
    EXPECT_EQ(services.size(), seen);
    EXPECT_EQ(ExitOk, ui.context.Errors().Code());

    // Where files keep no streams or descriptors, extraction passes the blocks over.
    ExtractOptions& options = ui.context.options;
    strcpy(options.command, "X");
    options.fileMasks.Add("*");
    options.archiveNames.Add(dir.File("a.kiv").c_str(), nullptr);
    // restoreSecurity asks for the ACL block. ExitOk is still expected below, so its absence on
    // this system must not count as an error.
    options.restoreSecurity = true;
    snprintf(options.password, sizeof(options.password), "%s", password);
    std::string out = dir.File("out/");
    // The shell creates the output folder and must return 0.
    ASSERT_EQ(system(("mkdir -p '" + out + "'").c_str()), 0);
    snprintf(options.destination, sizeof(options.destination), "%s", out.c_str());
    EXPECT_EQ(ExitOk, ExtractArchives(ui.context));
    // The host entry must still extract byte for byte next to the passed-over blocks.
    EXPECT_EQ("host file contents", std::string(reinterpret_cast<const char*>(dir.Read("out/host.txt").data()),
                                                dir.Read("out/host.txt").size()));
  }
}

}  // namespace

// Writes archives: an optional prefix (a module), the marker, the main header, file and folder
// entries with their packed data, the comment as a "CMT" service block, and the end block. Split
// into volumes when a volume size is set.
//
// Use: Create() -> [SetComment*] -> BeginEntry / WritePacked* / EndEntry ... -> Finish().
// Every file is written under a temporary name in its own folder and renamed over its real
// name only when Finish has completed and flushed the whole archive (all volumes): an archive is
// there whole or not at all, and an existing one stays as it was until the new one replaces it.
// A writer that dies before Finish removes what it wrote.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_buffer.h"
#include "archive/disk_file.h"
#include "archive/format.h"

class CipherContext;
class RunContext;

// What the writer needs to know of one entry.
struct EntryInfo {
  const WChar* name = nullptr;  // path inside the archive, '\' or '/' separated
  uint32_t attributes = 0x20;
  uint8_t hostSystem = kHostWindows;
  uint8_t method = kMethodStored;
  uint8_t unpackVersion = 29;
  bool folder = false;
  bool solid = false;
  uint64_t unpackedSize = 0;
  uint32_t dataCrc = 0;           // complemented CRC32 of the unpacked data (may be set at EndEntry)
  uint64_t modificationTime = 0;  // 100 ns units since 1601 (UTC); 0 = now
  uint64_t creationTime = 0;      // 0 = not stored
  uint64_t accessTime = 0;        // 0 = not stored
  const uint8_t* salt = nullptr;  // 8 bytes when the data is encrypted
  // An existing entry's header (as stored, decrypted) whose name field, host system, attributes,
  // DOS time and extended times are taken over verbatim; name, times, attributes and hostSystem
  // above are then unused.
  const uint8_t* keptHeader = nullptr;
  size_t keptHeaderSize = 0;
};

// A service block written after an entry: extra data for it ("ACL" a security descriptor,
// "STM" a named stream whose name, little-endian 16-bit characters, is the block's extra data).
struct ServiceInfo {
  const char* name = nullptr;
  const uint8_t* extra = nullptr;
  size_t extraSize = 0;
  uint8_t method = kMethodStored;
  uint8_t unpackVersion = 29;
  const uint8_t* salt = nullptr;  // 8 bytes when the data is encrypted
  uint32_t unpackedSize = 0;
  uint32_t dataCrc = 0;           // complemented CRC32 of the unpacked data
};

struct ArchiveWriterOptions {
  bool solid = false;
  uint64_t volumeSize = 0;        // 0: one file
  bool oldVolumeNames = false;    // .kiv, .k00, .k01 ... instead of name.part1.kiv ...
  bool encryptHeaders = false;    // needs headerPassword
  const char* headerPassword = nullptr;
  uint8_t encryptVersion = 36;
  int volumeDigits = 1;           // digits of the volume number in name.part1.kiv (at least 1)
  // Each volume gets an integrity record (archive/integrity_record.h) after its main header,
  // filled in by Finish. Not with encrypted headers: the record must be readable before a
  // password is.
  bool integrityRecord = false;
};

class ArchiveWriter {
 public:
  // Failures of the archive's files are reported to run (none: not reported, only returned).
  explicit ArchiveWriter(RunContext* run = nullptr);
  ~ArchiveWriter();

  // Creates the archive file (the first volume); prefix bytes (a module) go before the marker.
  bool Create(const char* fileName, const ArchiveWriterOptions& options, const uint8_t* prefix = nullptr,
              size_t prefixSize = 0);
  // The comment, written as a "CMT" service block right after the main header (call before the
  // first entry). Packed comments pass their packed bytes and method.
  bool SetComment(const uint8_t* text, size_t size);

  bool BeginEntry(const EntryInfo& info);
  // Appends packed bytes of the current entry (split into volumes as needed).
  bool WritePacked(const uint8_t* data, size_t size);
  // Takes back the entry being written, header and data, so that it can be written again (in
  // another form). False, and nothing changed, once its data has reached a second volume.
  bool RestartEntry();
  // Completes the entry: rewrites its header with the final sizes and CRC.
  bool EndEntry(uint32_t dataCrc, uint64_t unpackedSize);
  // Writes a service block with its packed data for the entry just ended (whole, in one volume).
  bool AddServiceBlock(const ServiceInfo& info, const uint8_t* packed, size_t packedSize);
  bool Finish();
  // Copies bytes [from, to) of another archive verbatim: whole blocks (an entry's header and
  // data) taken over from an existing archive (with encrypted headers: blocks encrypted under
  // the same password and version). Not for volumes.
  bool CopyBlocks(DiskFile* source, int64_t from, int64_t to);
  // The run the writer reports to (null: none).
  RunContext* Run() const { return file.Run(); }
  // The name the archive (its first volume) gets.
  const char* TargetName() const { return baseName; }

  // The real (final) name of the file being written.
  const char* CurrentName() const { return currentName; }

 private:
  void BuildEntryHeader(ByteBuffer* out, const EntryInfo& info, const ByteBuffer& nameField,
                        uint16_t flags, uint64_t packed, uint64_t unpacked, uint32_t crc);
  // Writes a block header; with encrypted headers as salt + the header encrypted under it.
  bool WriteHeader(const ByteBuffer& header, const uint8_t* salt = nullptr);
  // The bytes WriteHeader writes.
  bool SealForWrite(const ByteBuffer& header, const uint8_t* salt, ByteBuffer* out);
  // Gives the headers of the current entry in earlier volumes its final unpacked size.
  bool PatchEarlierParts(uint64_t unpacked);
  bool NewSalt(uint8_t* salt);
  bool WriteMainHeader();
  bool WriteEndBlock(bool moreVolumes);
  bool NextVolume();
  bool RewriteCurrentHeader(uint64_t packed, uint64_t unpacked, uint32_t crc, bool continues);
  // Creates the part that will be named name, under a fresh temporary name beside it.
  bool CreatePart(const char* name);
  // Flushes and closes the current part and keeps it for the renames of Finish.
  bool ClosePart();
  void RemoveClosedParts();
  // Fills in the integrity record at position at of the closed part name.
  bool SealIntegrityRecord(const char* name, int64_t at);
  // Closes the handles that keep the closed parts marked as in use.
  void ReleaseHeldParts();
  // Deletes what an earlier run that was killed left of name under the temporary names.
  static void RemoveLeftovers(const char* name);

  DiskFile file;
  char currentName[DiskFile::kNameSize] = {};
  // Closed parts as temporary name, real name, one after the other.
  std::vector<std::string> closedParts;
  // Where each volume's integrity record lies (options.integrityRecord).
  std::vector<int64_t> recordPositions;
  std::vector<SysHandle> heldParts;
  ArchiveWriterOptions options;
  char baseName[DiskFile::kNameSize] = {};
  int volumeIndex = 0;
  // The entry being written.
  bool inEntry = false;
  EntryInfo entry;
  char entryOemName[kMaxNameChars * 3 + 1] = {};
  ByteBuffer entryNameField;
  static constexpr size_t kKeptFixedSize = 32;  // header bytes before the name (narrow sizes)
  ByteBuffer entryKept;       // EntryInfo::keptHeader, copied
  size_t entryKeptTail = 0;   // where its bytes after the name (and salt) begin
  uint16_t entryFlags = 0;
  bool continuedFromPrevious = false;
  int64_t headerPos = 0;
  uint64_t partPacked = 0;
  uint32_t partCrc = 0xFFFFFFFFu;
  uint8_t entrySalt[8] = {};      // of the entry's header, when headers are encrypted
  uint8_t entryDataSalt[8] = {};  // of the entry's data (EntryInfo::salt, copied)
  // Headers of the current entry in closed volumes (announced size, to be made final).
  struct EarlierPart {
    std::string name;  // the part's temporary name
    int64_t headerPos;
    uint64_t packed;
    uint32_t crc;
    bool continued;
    uint8_t salt[8];
  };
  std::vector<EarlierPart> earlierParts;
  uint8_t headerSalt[8] = {};
  bool headerSaltReady = false;
  CipherContext* headerCipher = nullptr;
};

// The name of the first volume of a set named by number: "name.kiv" becomes "name.part1.kiv".
void FirstVolumeName(char* name, size_t size, int digits = 1);

// Encodes a name for an archive header: the OEM narrow form and the name field (with flag
// FILE_UNICODE_NAME when needed). Returns the flags to add.
uint16_t EncodeEntryName(const WChar* name, char* oemOut, size_t oemSize, ByteBuffer* field);

// One opened archive file (a plain archive, a volume, or a module with an archive appended): finds
// the marker, reads the main header and then one block header at a time.
#pragma once
#include <cstdint>

#include "archive/byte_buffer.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "archive/packed_stream.h"

class CipherContext;

class ArchiveReader : public DiskFile {
 public:
  // Searched for the marker when the file does not start with it.
  static constexpr size_t kSearchSize = 0x80000;

  // Reports to run; reads with the run's password (run.options.password), or with password128
  // (128 bytes).
  explicit ArchiveReader(RunContext& run);
  ArchiveReader(RunContext& run, char* password128);
  ~ArchiveReader() override;

  bool Open(const char* fileName, const WChar* wideFileName = nullptr);
  // The flags of the main header that follows the marker where Recognize looks for it (at the
  // start of the file, or after a module), read without decrypting or reporting anything; -1
  // when the file holds no archive. The file's position is left anywhere.
  static int32_t PeekMainFlags(DiskFile& file);
  bool Recognize(bool tolerateBadMainHeader);
  size_t ReadBlock();
  void SkipBlock();
  size_t FindBlock(uint8_t type);
  size_t FindServiceBlock(const char* serviceName);
  bool CurrentIsDirectory() const { return fileHeader.IsFolder(); }
  bool CurrentIsVolumeLabel() const { return fileHeader.hostSystem <= 2 && (fileHeader.attributes & 0x08); }
  void NormalizeForeignAttributes();

  // Archive comment in the system code page (no terminator); true when non-empty. Comments are
  // small by nature: at most kMaxCommentSize bytes of its data are decoded, whatever its header
  // declares; a larger one is cut there with a warning.
  static constexpr int64_t kMaxCommentSize = 256 * 1024;
  bool ReadComment(ByteBuffer* text);
  // Data of the service block just read, into memory or a file (exactly one). Into memory, at
  // most limit bytes (when not negative) are decoded; *cut then tells whether the data was longer.
  bool LoadServiceData(ByteBuffer* buffer, DiskFile* file, int64_t limit = -1, bool* cut = nullptr);

  // Opens the next volume of a split entry and positions the stream at its packed data.
  bool ContinueInNextVolume(PackedSource* stream, char command);

  // Offset of the current file or service block's packed data.
  int64_t DataStart(const EntryHeader& h) const { return blockEnd - int64_t(h.packedSize); }

  // What the last ReadBlock found.
  uint8_t CurrentType() const { return currentType; }
  const EntryHeader& FileHeader() const { return fileHeader; }
  EntryHeader& FileHeader() { return fileHeader; }  // extraction adjusts names and attributes
  const ByteBuffer& FileHeaderBytes() const { return fileHeaderBytes; }  // as stored, decrypted
  const EntryHeader& ServiceHeader() const { return serviceHeader; }
  const BlockHeader& LastHeader() const { return lastHeader; }
  const EndBlock& EndHeader() const { return endHeader; }
  int64_t BlockStartOffset() const { return blockStart; }
  int64_t BlockEndOffset() const { return blockEnd; }
  // Of the archive as a whole.
  const MainBlock& MainHeader() const { return mainHeader; }
  uint32_t ArchiveStart() const { return archiveStart; }  // offset of the marker in the file
  bool IsSolid() const { return isSolid; }
  bool EncryptedHeaders() const { return encryptedHeaders; }
  bool HeaderDamaged() const { return headerDamaged; }
  RunContext& Ctx() const { return *run; }
  // The password the archive is read with (the run's, or the one given).
  const char* Password() const { return password; }

 private:
  friend bool PrepareHeaderCipher(ArchiveReader* reader, class RawHeader& raw);

  char* password;  // 128 bytes
  uint32_t archiveStart = 0;
  uint8_t markerBytes[7] = {};
  int64_t blockStart = 0;
  int64_t blockEnd = 0;
  uint8_t currentType = 0;
  BlockHeader lastHeader;
  MainBlock mainHeader;
  EntryHeader fileHeader;
  ByteBuffer fileHeaderBytes;
  EntryHeader serviceHeader;
  EndBlock endHeader;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool headerDamaged = false;
  uint16_t computedHeaderCrc = 0;
  uint8_t headerSalt[8] = {};
  PackedStream serviceStream;
  // Hook for headers encrypted with a password (set by the decryption layer when linked in).
  CipherContext* headerCipher = nullptr;

  bool ReadEntry(class RawHeader& raw, EntryHeader& h, bool isFile);
  void ReportDamaged(const char* name);
  size_t EncryptedHeaderFailed();
  size_t UnexpectedEnd();
  size_t CorruptHeader();
};

/*
 * Reads the block headers of an archive. Recognize finds the marker, searching the first
 * kSearchSize bytes when it is not at offset 0, then reads the main header and scans the service
 * blocks after it for a comment. ReadBlock parses one header into lastHeader and into the main,
 * file, service or end header, and sets blockStart, blockEnd and currentType. SkipBlock then seeks
 * to blockEnd, and FindBlock and FindServiceBlock repeat that pair. After the main header,
 * encrypted headers are read through a cipher prepared from a salt stored before each block.
 * Failures are reported through the run and give a size of 0.
 */
#include "archive/archive_reader.h"

#include <cstdio>
#include <cstring>

#include "archive/charset.h"
#include "archive/crypt_glue.h"
#include "archive/raw_header.h"
#include "base/run_context.h"
#include "base/messages.h"
#include "crypt/crc32.h"

ArchiveReader::ArchiveReader(RunContext& owner)
    : DiskFile(&owner), password(owner.options.password), serviceStream(owner) {}

// Same as the constructor above, but the password buffer comes from the caller instead of the
// run's options.
ArchiveReader::ArchiveReader(RunContext& owner, char* password128)
    : DiskFile(&owner), password(password128), serviceStream(owner) {}

ArchiveReader::~ArchiveReader() { FreeCipher(headerCipher); }

// When the file opens but holds no recognizable archive, the error is shown and the file closed
// before returning false.
bool ArchiveReader::Open(const char* fileName, const WChar* wideFileName) {
  if (!OpenOrReport(fileName, wideFileName)) return false;
  if (!Recognize(false)) {
    run->Ui().ShowError(name, run->Text(MSG_UNKNOWN_FORMAT).text);
    Close();
    return false;
  }
  return true;
}

// Scans another file's first kSearchSize bytes without touching this reader's state. The loop
// bound keeps the five bytes after a marker inside what was read. The byte at marker + 2 must be
// the main block type, and the flags are the 16-bit little-endian value at marker + 3 and + 4. The
// result is -1 on a failed seek or when nothing matches.
int32_t ArchiveReader::PeekMainFlags(DiskFile& file) {
  if (!file.TrySeek(0, SeekBegin)) return -1;
  ByteBuffer head;
  head.Resize(kSearchSize);
  int got = file.ReadOnce(head.data(), head.size());
  for (int i = 0; i + int(kMarkerSize) + 5 <= got; i++) {
    if (head[i] == kMarkerByte0 && IsMarker(&head[i]) && head[i + kMarkerSize + 2] == BlockMain)
      return int32_t(head[i + kMarkerSize + 3] | head[i + kMarkerSize + 4] << 8);
  }
  return -1;
}

bool ArchiveReader::Recognize(bool tolerateBadMainHeader) {
  encryptedHeaders = false;
  if (Read(markerBytes, 7) < 7) return false;
  archiveStart = 0;
  if (!IsMarker(markerBytes)) {
    ByteBuffer search;
    search.Resize(kSearchSize);
    int64_t base = Tell();
    int got = Read(search.data(), kSearchSize - 16);
    if (got < 7) return false;
    bool found = false;
    for (int i = 0; i + 7 <= got; i++) {
      if (search[i] == kMarkerByte0 && IsMarker(&search[i])) {
        // archiveStart is absolute: the position after the first 7 bytes plus the match index.
        archiveStart = uint32_t(base + i);
        found = true;
        break;
      }
    }
    if (!found) return false;
    Seek(archiveStart, SeekBegin);
    Read(markerBytes, 7);
  }
  // A file that ends right after the marker holds no archive.
  if (ReadBlock() == 0 || currentType != BlockMain) return false;
  SkipBlock();
  // A bad main header checksum is always reported. With tolerateBadMainHeader the header's flags
  // are still used.
  if (computedHeaderCrc != mainHeader.crc) {
    run->Ui().ShowError(name, run->Text(MSG_ARCHIVE_HEADER_CORRUPT).text);
    if (!tolerateBadMainHeader) return false;
  }
  isSolid = (mainHeader.flags & ARCHIVE_SOLID) != 0;
  hasComment = (mainHeader.flags & ARCHIVE_OLD_COMMENT) != 0;
  encryptedHeaders = (mainHeader.flags & ARCHIVE_ENCRYPTED_HEADERS) != 0;
  // An encryption version above 36 records a warning and refuses the archive.
  if (mainHeader.encryptVersion > 36) {
    run->Errors().Record(ExitWarning);
    return false;
  }
  // Pre-scan the service blocks after the main header for a comment.
  int64_t pos = Tell();
  // The scan reads further blocks and so overwrites blockStart and blockEnd; the caller gets back
  // those of the main header. closeCalls tells whether a failed read closed the file, in which
  // case seeking back is skipped.
  int64_t savedStart = blockStart, savedEnd = blockEnd;
  uint32_t closes = closeCalls;
  while (ReadBlock() != 0 && currentType == BlockService) {
    if (strcmp(serviceHeader.name, "CMT") == 0) hasComment = true;
    SkipBlock();
  }
  blockStart = savedStart;
  blockEnd = savedEnd;
  if (closes == closeCalls && IsOpen()) Seek(pos, SeekBegin);
  return true;
}

// Returns 0 so that callers can return it directly as ReadBlock's result.
size_t ArchiveReader::UnexpectedEnd() {
  run->Ui().ShowError(name, run->Text(MSG_UNEXPECTED_END).text);
  run->Errors().Record(ExitWarning);
  return 0;
}

// A header whose fields do not fit together: "???" names it, the run records a checksum error.
size_t ArchiveReader::CorruptHeader() {
  ReportDamaged("???");
  run->Errors().Record(ExitBadChecksum);
  return 0;
}

// A header that does not decrypt to a valid one: most likely a wrong password.
size_t ArchiveReader::EncryptedHeaderFailed() {
  run->Ui().ShowError(name, run->Text(MSG_ENCRYPTED_CRC_FAILED).text, name);
  Close();
  headerDamaged = true;
  run->Errors().RecordEncryptedChecksumFailure();
  return 0;
}

void ArchiveReader::SkipBlock() {
  // A damaged size can point past anything the file system can seek to; the end of the file
  // serves as well (the next read then reports the unexpected end).
  if (!TrySeek(blockEnd, SeekBegin)) Seek(0, SeekEnd);
}

void ArchiveReader::ReportDamaged(const char* shownName) {
  headerDamaged = true;
  run->Ui().ShowError(name, run->Text(MSG_FILE_HEADER_CORRUPT).text, shownName);
}

// Returns the number of header bytes parsed, or 0 on end, failure or a stopped run.
size_t ArchiveReader::ReadBlock() {
  if (!IsOpen() || run->Errors().Stopped()) return 0;
  blockStart = Tell();
  RawHeader raw(this, nullptr);
  // Blocks that start fewer than 20 bytes after archiveStart are read unencrypted, which keeps the
  // marker and the main header readable.
  bool encrypted = encryptedHeaders && blockStart >= int64_t(archiveStart) + 20;
  if (encrypted) {
    // Each encrypted header is preceded by an 8-byte salt, which must be read before the cipher is
    // prepared.
    if (Read(headerSalt, 8) < 8) return 0;
    if (!PrepareHeaderCipher(this, raw)) return 0;
  }
  // With nothing left to read this is a quiet end of blocks. It is reported only when this block's
  // start or the previous block's end lies past the file's length.
  if (raw.Take(7) == 0) {
    int64_t length = GetLength();
    return blockStart > length || blockEnd > length ? UnexpectedEnd() : 0;
  }
  if (raw.logical < 7) return UnexpectedEnd();  // a header cut off by the end of the file
  lastHeader.crc = raw.Get2();
  lastHeader.type = raw.Get1();
  lastHeader.flags = raw.Get2();
  lastHeader.size = raw.Get2();
  // Under encryption an impossible size points to a wrong key, not to damage.
  if (lastHeader.size < 7 && encrypted) return EncryptedHeaderFailed();
  if (lastHeader.size < 7) {
    return CorruptHeader();
  }
  // Old comment blocks, and main headers with the old-comment flag, parse only 13 header bytes.
  // The rest of the size is body, which blockEnd skips.
  bool shortHeader = lastHeader.type == BlockOldComment ||
                     (lastHeader.type == BlockMain && (lastHeader.flags & ARCHIVE_OLD_COMMENT));
  size_t headerSize = shortHeader ? 13 : lastHeader.size;
  raw.Take(headerSize - 7);
  blockEnd = blockStart + lastHeader.size;
  bool complete = raw.logical == headerSize;

  switch (lastHeader.type) {
    case BlockMain:
      mainHeader.crc = lastHeader.crc;
      mainHeader.type = lastHeader.type;
      mainHeader.flags = lastHeader.flags;
      mainHeader.size = lastHeader.size;
      mainHeader.reserved1 = raw.Get2();
      mainHeader.reserved2 = raw.Get4();
      // Without the flag the version is 0, which always passes Recognize's limit.
      mainHeader.encryptVersion = (mainHeader.flags & ARCHIVE_HAS_CRYPT_VERSION) ? raw.Get1() : 0;
      break;
    case BlockFile:
    case BlockService: {
      EntryHeader& h = lastHeader.type == BlockFile ? fileHeader : serviceHeader;
      if (!complete) {  // cut off by the end of the file
        return UnexpectedEnd();
      }
      if (!ReadEntry(raw, h, lastHeader.type == BlockFile)) {
        if (encrypted) return EncryptedHeaderFailed();
        return CorruptHeader();
      }
      if (lastHeader.type == BlockFile) {
        fileHeaderBytes.Clear();
        fileHeaderBytes.Append(raw.buffer.data(), raw.logical);
      }
      // A size past what a file can hold is damage: keep the sum from overflowing.
      if (h.packedSize >= (uint64_t(1) << 62)) h.packedSize = uint64_t(1) << 62;
      blockEnd += int64_t(h.packedSize);
      // With the partial-CRC flag the checksum covers only the bytes parsed up to raw.pos, not any
      // trailing header bytes.
      size_t covered = (h.flags & FILE_PARTIAL_HEADER_CRC) ? raw.pos : raw.logical;
      // The stored value is the low 16 bits of the complemented CRC32. A mismatch is reported as a
      // warning, and the block is still returned.
      if (uint16_t(~raw.CrcOver(covered)) != h.crc) {
        if (lastHeader.type == BlockService) {
          size_t n = strlen(h.name);
          snprintf(h.name + n, sizeof(h.name) - n, "- ???");
        }
        char shown[kMaxNameChars * 3 + 1];
        OemToAnsi(h.name, shown, sizeof(shown));
        ReportDamaged(shown);
        run->Errors().Record(ExitWarning);
      }
      break;
    }
    case BlockEnd:
      endHeader.flags = lastHeader.flags;
      endHeader.dataCrc = (endHeader.flags & END_HAS_DATA_CRC) ? raw.Get4() : 0;
      endHeader.volumeNumber = (endHeader.flags & END_HAS_VOLUME_NUMBER) ? raw.Get2() : 0;
      break;
    default:
      // Unknown types that carry data store its 4-byte size after the common fields. It is added
      // to blockEnd so that SkipBlock passes over the data.
      if (lastHeader.flags & BLOCK_HAS_DATA) blockEnd += raw.Get4();
      break;
  }
  if (raw.overrun && encrypted) return EncryptedHeaderFailed();
  if (raw.overrun) {
    // Fields that run past the header's own bytes: a corrupt header, never a read past the buffer.
    return CorruptHeader();
  }
  // Recognize compares this against the main header's stored CRC.
  computedHeaderCrc = uint16_t(~raw.CrcOver(raw.logical));
  currentType = lastHeader.type;

  if (encrypted) {
    // Physical minus logical is the cipher's padding. Adding it and the 8 salt bytes puts blockEnd
    // after the header as it is stored.
    blockEnd += int64_t(raw.physical - raw.logical) + 8;
    if (lastHeader.crc != computedHeaderCrc) {
      bool zeroTail = false;
      // An end block flagged this way is accepted when the last 7 bytes read, reread after
      // stepping back 7, are all zero.
      if (lastHeader.type == BlockEnd && (lastHeader.flags & END_ZERO_TAIL)) {
        zeroTail = true;
        Seek(-7, SeekCurrent);
        for (int i = 0; i < 7; i++)
          if (ReadOneByte() != 0) zeroTail = false;
      }
      if (!zeroTail) return EncryptedHeaderFailed();
    }
  }
  // Keeps SkipBlock moving forward, so the loops in FindBlock and FindServiceBlock end.
  if (blockEnd <= blockStart) {
    return CorruptHeader();
  }
  return raw.logical;
}

namespace {

// The flags hold four nibbles, taken from the top down: modification, creation, access, fourth.
// Bit 8 marks a time as present and bit 4 adds one second. The low two bits count extra tick
// bytes, placed at the top of 24 bits: with count 1 a byte is shifted by 16, with count 3 by 0, 8
// and 16. Modification time keeps the value ReadEntry already decoded from dosTime.
void ReadExtendedTime(RawHeader& raw, EntryHeader& h) {
  uint16_t timeFlags = raw.Get2();
  TimeRecord* records[4] = {&h.modificationTime, &h.creationTime, &h.accessTime, &h.fourthTime};
  for (int i = 0; i < 4; i++) {
    unsigned nibble = (timeFlags >> (12 - 4 * i)) & 0xF;
    if (!(nibble & 8)) continue;
    TimeRecord& t = *records[i];
    if (i != 0) t = DecodeDosTime(raw.Get4());
    if (nibble & 4) t.second++;
    unsigned count = nibble & 3;
    uint32_t ticks = 0;
    for (unsigned j = 0; j < count; j++) ticks |= uint32_t(raw.Get1()) << (8 * (j + 3 - count));
    t.ticks = int32_t(ticks);
  }
}

// Steps with AdvanceChar, so only bytes at the positions it stops at are compared with '/'.
void NormalizeSlashes(char* s) {
  for (char* p = s; *p; p = const_cast<char*>(AdvanceChar(p)))
    if (*p == '/') *p = '\\';
}

}  // namespace

bool ArchiveReader::ReadEntry(RawHeader& raw, EntryHeader& h, bool isFile) {
  h.ClearFields();
  h.crc = lastHeader.crc;
  h.type = lastHeader.type;
  h.flags = lastHeader.flags;
  h.size = lastHeader.size;
  h.packedLow = raw.Get4();
  h.unpackedLow = raw.Get4();
  h.hostSystem = raw.Get1();
  h.dataCrc = raw.Get4();
  h.dosTime = raw.Get4();
  h.unpackVersion = raw.Get1();
  h.method = raw.Get1();
  h.nameLength = raw.Get2();
  h.attributes = raw.Get4();
  if (h.flags & FILE_WIDE_SIZES) {
    h.packedHigh = raw.Get4();
    h.unpackedHigh = raw.Get4();
  } else {
    h.packedHigh = h.unpackedHigh = 0;
    // Without wide sizes, a low size of 0xFFFFFFFF becomes 0x7FFFFFFF00000000.
    if (h.unpackedLow == 0xFFFFFFFFu) {
      h.unpackedLow = 0;
      h.unpackedHigh = 0x7FFFFFFF;
    }
  }
  h.packedSize = uint64_t(h.packedHigh) << 32 | h.packedLow;
  h.unpackedSize = uint64_t(h.unpackedHigh) << 32 | h.unpackedLow;
  // The name must lie wholly inside the header's bytes.
  if (raw.overrun || raw.pos + h.nameLength > raw.logical) return false;

  const uint8_t* field = raw.Here();
  // The field is capped at kMaxNameField. The narrow name ends at the first zero byte and is cut
  // to kMaxNameChars.
  size_t taken = h.nameLength < kMaxNameField ? h.nameLength : kMaxNameField;
  size_t zero = 0;
  while (zero < taken && field[zero] != 0) zero++;
  size_t narrowLength = zero < kMaxNameChars ? zero : kMaxNameChars;
  memcpy(h.name, field, narrowLength);
  h.name[narrowLength] = 0;
  h.wideName[0] = 0;
  // With no zero byte, the whole field is UTF-8. Otherwise the packed wide data after the zero is
  // decoded. An empty result clears the flag, so only the narrow name is used.
  if (isFile && (h.flags & FILE_UNICODE_NAME)) {
    if (zero == taken) {
      char utf8[kMaxNameField + 1];
      memcpy(utf8, field, taken);
      utf8[taken] = 0;
      WideFromUtf8(utf8, h.wideName, kMaxNameChars + 1);
      char ansi[kMaxNameChars * 3 + 1];
      NarrowFromWide(h.wideName, ansi, kMaxNameChars + 1);
      AnsiToOem(ansi, h.name, sizeof(h.name));
    } else {
      WChar decoded[1024];
      DecodePackedUnicodeName(field, zero, field + zero + 1, taken - zero - 1, decoded);
      WideCopyTerminated(h.wideName, decoded, kMaxNameChars + 1);
    }
    if (h.wideName[0] == 0) h.flags &= uint16_t(~FILE_UNICODE_NAME);
  }
  // Skips the full stored length, even when fewer bytes were copied.
  raw.Skip(h.nameLength);

  if (!isFile) {
    // Service data is what is left after 32 fixed bytes, the name and an optional salt. For
    // example, size 60 with a 3-byte name and no salt gives 25 bytes.
    long count = long(h.size) - long(h.nameLength) - 32 - ((h.flags & FILE_HAS_SALT) ? 8 : 0);
    if (count > 0) {
      if (raw.pos + size_t(count) > raw.logical) return false;
      h.serviceData.Append(raw.Here(), size_t(count));
      raw.Skip(size_t(count));
    }
  } else {
    if (h.unpackVersion < 20 && (h.attributes & kFolderAttribute)) h.flags |= FILE_FOLDER_MASK;
    // Hosts above 5 get generic attributes: 0x10 for a folder, 0x20 for a file.
    if (h.hostSystem > 5) h.attributes = h.IsFolder() ? 0x10 : 0x20;
    NormalizeSlashes(h.name);
    for (WChar* p = h.wideName; *p; p++)
      if (*p == '/') *p = '\\';
  }
  if (h.flags & FILE_HAS_SALT) raw.GetBytes(h.salt, 8);
  h.modificationTime = DecodeDosTime(h.dosTime);
  if (h.flags & FILE_EXTENDED_TIMES) ReadExtendedTime(raw, h);
  return !raw.overrun;
}

// Uses a lower host threshold (above 2) than ReadEntry does.
void ArchiveReader::NormalizeForeignAttributes() {
  if (fileHeader.hostSystem > 2) fileHeader.attributes = fileHeader.IsFolder() ? 0x10 : 0x20;
}

size_t ArchiveReader::FindBlock(uint8_t type) {
  for (int count = 0;; count++) {
    // Checks for cancellation once every 128 blocks, at counts 127, 255 and so on.
    if ((count & 127) == 127 && !run->Errors().PollCancel()) return 0;
    size_t size = ReadBlock();
    if (size == 0) return 0;
    if (currentType == type) return size;
    if (currentType == BlockEnd) return 0;
    SkipBlock();
  }
}

// Like FindBlock, but matches a service block by name and never checks for cancellation.
size_t ArchiveReader::FindServiceBlock(const char* serviceName) {
  for (;;) {
    size_t size = ReadBlock();
    if (size == 0) return 0;
    if (currentType == BlockService && strcmp(serviceHeader.name, serviceName) == 0) return size;
    if (currentType == BlockEnd) return 0;
    SkipBlock();
  }
}

#include "archive/archive_writer.h"

#include <cstdio>
#include <cstring>

#include "archive/charset.h"
#include "archive/crypt_glue.h"
#include "archive/integrity_record.h"
#include "archive/volume.h"
#include "base/run_context.h"
#include "crypt/crc32.h"
#include "fs/time_record.h"
#include "sys/error_text.h"
#include "sys/fileinfo.h"
#include "sys/random.h"
#include "sys/unix_entry.h"

namespace {

void Put2(ByteBuffer* b, uint32_t v) {
  uint8_t x[2] = {uint8_t(v), uint8_t(v >> 8)};
  b->Append(x, 2);
}
void Put4(ByteBuffer* b, uint32_t v) {
  uint8_t x[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  b->Append(x, 4);
}
void Patch2(ByteBuffer* b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}
// Fills in size and header CRC of a finished header.
void SealHeader(ByteBuffer* b) {
  Patch2(b, 5, uint32_t(b->size()));
  Patch2(b, 0, ~Crc32Update(0xFFFFFFFFu, b->data() + 2, b->size() - 2) & 0xFFFF);
}

uint64_t NowFileTime() {
  // Only used when the caller gives no time: a fixed, valid moment keeps archives reproducible.
  return 0x01D0000000000000ull;
}

// Extended-time nibble and bytes for one time; the DOS part is written only for the non-primary
// times.
void PutExtendedTime(ByteBuffer* b, uint64_t fileTime, bool withDos, unsigned* nibble) {
  TimeRecord t = FromFileTime(fileTime);
  uint32_t ticks = uint32_t(t.ticks);
  unsigned oddSecond = t.second & 1;
  if (withDos) Put4(b, EncodeDosTime(t));
  unsigned count = 0;
  if (ticks != 0) count = (ticks & 0xFFFF) == 0 ? 1 : (ticks & 0xFF) == 0 ? 2 : 3;
  for (unsigned j = 0; j < count; j++) b->Push(uint8_t(ticks >> (8 * (j + 3 - count))));
  *nibble = 8 | (oddSecond ? 4 : 0) | count;
}

}  // namespace

uint16_t EncodeEntryName(const WChar* name, char* oemOut, size_t oemSize, ByteBuffer* field) {
  WChar normalized[kMaxNameChars + 1];
  WideCopyTerminated(normalized, name, kMaxNameChars + 1);
  bool ascii = true;
  for (WChar* p = normalized; *p; p++) {
    if (*p == '/') *p = '\\';
    if (*p >= 0x80) ascii = false;
  }
  char ansi[kMaxNameChars * 4 + 1];
  NarrowFromWide(normalized, ansi, sizeof(ansi));
  AnsiToOem(ansi, oemOut, oemSize);
  field->Clear();
  if (ascii) {
    field->Append(oemOut, strlen(oemOut));
    return 0;
  }
  // Two Unicode forms: UTF-8, or the OEM name followed by the packed form; the shorter wins.
  char utf8[kMaxNameChars * 4 + 1];
  Utf8FromWide(normalized, utf8, sizeof(utf8));
  ByteBuffer packed;
  EncodePackedUnicodeName(oemOut, normalized, &packed);
  size_t packedForm = strlen(oemOut) + 1 + packed.size();
  if (strlen(utf8) <= packedForm) {
    field->Append(utf8, strlen(utf8));
  } else {
    field->Append(oemOut, strlen(oemOut) + 1);
    field->Append(packed.data(), packed.size());
  }
  return FILE_UNICODE_NAME;
}

void FirstVolumeName(char* name, size_t size, int digits) {
  // The numbered scheme counts the number before the extension: name.kiv becomes name.part1.kiv
  // (a name that already carries a number there is kept).
  char* fileName = name;
  for (char* p = name; *p; p++)
    if (*p == '/' || *p == '\\') fileName = p + 1;
  char* dot = strrchr(fileName, '.');
  if (!dot) dot = fileName + strlen(fileName);
  if (dot > fileName && dot[-1] >= '0' && dot[-1] <= '9' && strchr(fileName, '.') < dot) return;
  char extension[DiskFile::kNameSize];
  snprintf(extension, sizeof(extension), "%s", *dot ? dot : ".kiv");
  *dot = 0;
  size_t used = strlen(name);
  snprintf(name + used, size - used, ".part%0*d%s", digits < 1 ? 1 : digits > 9 ? 9 : digits, 1, extension);
}

ArchiveWriter::ArchiveWriter(RunContext* run) : file(run) {}
ArchiveWriter::~ArchiveWriter() {
  FreeCipher(headerCipher);
  RemoveClosedParts();  // the open part, if any, is removed by its DiskFile
}

namespace {

constexpr int kTemporaryNames = 100;

// The n-th temporary name of a part: name.<n>.partial beside it.
bool TemporaryName(char* out, size_t size, const char* name, int n) {
  return snprintf(out, size, "%s.%d.partial", name, n) < int(size);
}

}  // namespace

// A part under a temporary name is marked as in use from its creation until the run ends, so
// that another run's clean-up (RemoveLeftovers) never takes it.
bool ArchiveWriter::CreatePart(const char* name) {
  snprintf(currentName, sizeof(currentName), "%s", name);
  for (int n = 0; n < kTemporaryNames; n++) {
    char temporary[DiskFile::kNameSize];
    if (!TemporaryName(temporary, sizeof(temporary), name, n)) return false;
    if (file.CreateNew(temporary)) {
      SysMarkInUse(file.Handle());
      return true;
    }
    if (!SysIsExistsError(SysLastError())) return false;
  }
  return false;
}

void ArchiveWriter::RemoveLeftovers(const char* name) {
  for (int n = 0; n < kTemporaryNames; n++) {
    char temporary[DiskFile::kNameSize];
    if (TemporaryName(temporary, sizeof(temporary), name, n)) SysDeleteIfUnused(temporary);
  }
}

void ArchiveWriter::ReleaseHeldParts() {
  for (SysHandle held : heldParts)
    if (held != kInvalidHandle) SysCloseFile(held);
  heldParts.clear();
}

bool ArchiveWriter::ClosePart() {
  std::string temp = file.Name();
  bool ok = file.Flush();
  if (!ok && file.Run()) file.Run()->Errors().NoteSystemError(SysLastError());
  heldParts.push_back(SysKeepInUse(file.Handle()));
  ok = file.Close() && ok;
  closedParts.push_back(temp);
  closedParts.push_back(currentName);
  return ok;
}

void ArchiveWriter::RemoveClosedParts() {
  for (size_t i = 0; i < closedParts.size(); i += 2) SysDeleteFile(closedParts[i].c_str(), nullptr);
  closedParts.clear();
  ReleaseHeldParts();
}

bool ArchiveWriter::Create(const char* fileName, const ArchiveWriterOptions& writerOptions, const uint8_t* prefix,
                           size_t prefixSize) {
  options = writerOptions;
  if (options.volumeSize != 0 && options.volumeSize < 1024) options.volumeSize = 1024;
  snprintf(baseName, sizeof(baseName), "%s", fileName);
  if (options.volumeSize && !options.oldVolumeNames)
    FirstVolumeName(baseName, sizeof(baseName), options.volumeDigits);
  if (!CreatePart(baseName)) return false;
  if (prefixSize && !file.Write(prefix, prefixSize)) return false;
  return WriteMainHeader();
}

bool ArchiveWriter::WriteMainHeader() {
  uint8_t marker[kMarkerSize];
  PutMarker(marker);
  if (!file.Write(marker, kMarkerSize)) return false;
  ByteBuffer h;
  uint16_t flags = 0;
  if (options.solid) flags |= ARCHIVE_SOLID;
  if (options.volumeSize) {
    flags |= ARCHIVE_VOLUME;
    if (!options.oldVolumeNames) flags |= ARCHIVE_NUMBERED_VOLUMES;
    if (volumeIndex == 0) flags |= ARCHIVE_FIRST_VOLUME;
  }
  if (options.encryptHeaders) flags |= ARCHIVE_ENCRYPTED_HEADERS | ARCHIVE_HAS_CRYPT_VERSION;
  Put2(&h, 0);
  h.Push(BlockMain);
  Put2(&h, flags);
  Put2(&h, 0);
  Put2(&h, 0);
  Put4(&h, 0);
  if (options.encryptHeaders) h.Push(options.encryptVersion);
  SealHeader(&h);
  if (!file.Write(h.data(), h.size())) return false;
  if (!options.integrityRecord || options.encryptHeaders) return true;
  // A place holder until Finish knows what follows.
  recordPositions.push_back(file.Tell());
  uint8_t record[kIntegrityRecordSize];
  BuildIntegrityRecord(record, 0, 0);
  return file.Write(record, sizeof(record));
}

bool ArchiveWriter::SealIntegrityRecord(const char* name, int64_t at) {
  DiskFile part(file.Run());
  if (!part.Open(name, nullptr, true) || !part.Seek(at + int64_t(kIntegrityRecordSize), SeekBegin)) return false;
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t covered = 0;
  ByteBuffer buffer;
  buffer.Resize(1 << 16);
  for (int n; (n = part.Read(buffer.data(), buffer.size())) > 0; covered += uint64_t(n))
    crc = Crc32Update(crc, buffer.data(), size_t(n));
  uint8_t record[kIntegrityRecordSize];
  BuildIntegrityRecord(record, covered, ~crc);
  return part.Seek(at, SeekBegin) && part.Write(record, sizeof(record)) && part.Flush() && part.Close();
}

// One salt for every header of the archive: the reader derives the header key once (from its
// cache) instead of once per header. Headers begin with their own checksum, so equal cipher
// blocks do not follow from equal fields.
bool ArchiveWriter::NewSalt(uint8_t* salt) {
  if (!headerSaltReady) {
    if (!SystemRandom(headerSalt, 8)) return false;
    headerSaltReady = true;
  }
  memcpy(salt, headerSalt, 8);
  return true;
}

bool ArchiveWriter::SealForWrite(const ByteBuffer& header, const uint8_t* salt, ByteBuffer* out) {
  out->Clear();
  if (!options.encryptHeaders) {
    out->Append(header.data(), header.size());
    return true;
  }
  uint8_t fresh[8];
  if (!salt) {
    if (!NewSalt(fresh)) return false;
    salt = fresh;
  }
  if (!headerCipher) headerCipher = NewCipher();
  CipherPrepare(headerCipher, options.headerPassword, salt, options.encryptVersion);
  out->Append(salt, 8);
  out->Append(header.data(), header.size());
  size_t padded = 8 + ((header.size() + 15) & ~size_t(15));
  while (out->size() < padded) out->Push(0);
  CipherEncrypt(headerCipher, out->data() + 8, out->size() - 8);
  return true;
}

bool ArchiveWriter::WriteHeader(const ByteBuffer& header, const uint8_t* salt) {
  ByteBuffer sealed;
  if (!SealForWrite(header, salt, &sealed)) return false;
  return file.Write(sealed.data(), sealed.size());
}

void ArchiveWriter::BuildEntryHeader(ByteBuffer* h, const EntryInfo& info, const ByteBuffer& nameField,
                                     uint16_t flags, uint64_t packed, uint64_t unpacked, uint32_t crc) {
  h->Clear();
  bool wide = (flags & FILE_WIDE_SIZES) != 0;
  uint64_t mtime = info.modificationTime ? info.modificationTime : NowFileTime();
  const uint8_t* kept = entryKept.size() >= kKeptFixedSize ? entryKept.data() : nullptr;
  Put2(h, 0);
  h->Push(BlockFile);
  Put2(h, flags);
  Put2(h, 0);
  Put4(h, uint32_t(packed));
  Put4(h, uint32_t(unpacked));
  h->Push(kept ? kept[15] : info.hostSystem);
  Put4(h, crc);
  if (kept) h->Append(kept + 20, 4);  // DOS time
  else Put4(h, EncodeDosTime(FromFileTime(mtime)));
  h->Push(info.unpackVersion);
  h->Push(info.method);
  Put2(h, uint32_t(nameField.size()));
  if (kept) h->Append(kept + 28, 4);  // attributes
  else Put4(h, info.attributes);
  if (wide) {
    Put4(h, uint32_t(packed >> 32));
    Put4(h, uint32_t(unpacked >> 32));
  }
  h->Append(nameField.data(), nameField.size());
  if (flags & FILE_HAS_SALT) h->Append(info.salt, 8);
  if (kept) {
    h->Append(entryKept.data() + entryKeptTail, entryKept.size() - entryKeptTail);
  } else if (flags & FILE_EXTENDED_TIMES) {
    size_t flagAt = h->size();
    Put2(h, 0);
    unsigned nibbles[4] = {0, 0, 0, 0};
    PutExtendedTime(h, mtime, false, &nibbles[0]);
    if (info.creationTime) PutExtendedTime(h, info.creationTime, true, &nibbles[1]);
    if (info.accessTime) PutExtendedTime(h, info.accessTime, true, &nibbles[2]);
    Patch2(h, flagAt, nibbles[0] << 12 | nibbles[1] << 8 | nibbles[2] << 4 | nibbles[3]);
  }
  SealHeader(h);
}

bool ArchiveWriter::SetComment(const uint8_t* text, size_t size) {
  ByteBuffer h;
  Put2(&h, 0);
  h.Push(BlockService);
  Put2(&h, 0);
  Put2(&h, 0);
  Put4(&h, uint32_t(size));
  Put4(&h, uint32_t(size));
  h.Push(kHostWindows);
  Put4(&h, Crc32Of(text, size));
  Put4(&h, EncodeDosTime(FromFileTime(NowFileTime())));
  h.Push(29);
  h.Push(kMethodStored);
  Put2(&h, 3);
  Put4(&h, 0);
  h.Append("CMT", 3);
  SealHeader(&h);
  return WriteHeader(h) && file.Write(text, size);
}

bool ArchiveWriter::AddServiceBlock(const ServiceInfo& info, const uint8_t* packed, size_t packedSize) {
  if (inEntry || packedSize > 0xFFFFFFF0u) return false;
  size_t nameLength = strlen(info.name);
  uint16_t flags = 0;
  if (info.salt) flags |= FILE_HAS_SALT | FILE_ENCRYPTED;
  ByteBuffer h;
  Put2(&h, 0);
  h.Push(BlockService);
  Put2(&h, flags);
  Put2(&h, 0);
  Put4(&h, uint32_t(packedSize));
  Put4(&h, info.unpackedSize);
  h.Push(kHostWindows);
  Put4(&h, info.dataCrc);
  Put4(&h, EncodeDosTime(FromFileTime(NowFileTime())));
  h.Push(info.unpackVersion);
  h.Push(info.method);
  Put2(&h, uint32_t(nameLength));
  Put4(&h, 0);
  h.Append(info.name, nameLength);
  if (info.extraSize) h.Append(info.extra, info.extraSize);
  if (info.salt) h.Append(info.salt, 8);
  SealHeader(&h);
  // A block goes whole into one volume: one that would overflow this volume starts the next.
  if (options.volumeSize && file.Tell() + int64_t(h.size() + packedSize + 64) > int64_t(options.volumeSize) &&
      !NextVolume())
    return false;
  return WriteHeader(h) && file.Write(packed, packedSize);
}

bool ArchiveWriter::BeginEntry(const EntryInfo& info) {
  entry = info;
  // The header is written again at the entry's end (and in every volume it reaches), when the
  // caller's salt may be long gone: the writer keeps its own copy. The name and a kept header
  // are used here only (a kept header is copied too).
  if (info.salt) {
    memcpy(entryDataSalt, info.salt, sizeof(entryDataSalt));
    entry.salt = entryDataSalt;
  }
  entry.name = nullptr;
  entry.keptHeader = nullptr;
  entryKept.Clear();
  if (info.keptHeader && info.keptHeaderSize >= kKeptFixedSize) {
    // Name, times and the rest after the name are taken over from the existing header.
    const uint8_t* k = info.keptHeader;
    uint16_t keptFlags = uint16_t(k[3] | k[4] << 8);
    size_t nameLength = size_t(k[26] | k[27] << 8);
    size_t nameAt = kKeptFixedSize + ((keptFlags & FILE_WIDE_SIZES) ? 8 : 0);
    size_t tail = nameAt + nameLength + ((keptFlags & FILE_HAS_SALT) ? 8 : 0);
    if (tail > info.keptHeaderSize) return false;
    entryKept.Append(k, info.keptHeaderSize);
    entryKeptTail = tail;
    entryNameField.Clear();
    entryNameField.Append(k + nameAt, nameLength);
    entryFlags = keptFlags & (FILE_UNICODE_NAME | FILE_EXTENDED_TIMES | FILE_HAS_VERSION);
    if ((keptFlags & FILE_FOLDER_MASK) == FILE_FOLDER_MASK) entryFlags |= FILE_FOLDER_MASK;
  } else {
    entryFlags = EncodeEntryName(info.name, entryOemName, sizeof(entryOemName), &entryNameField);
  }
  if (info.folder) entryFlags |= FILE_FOLDER_MASK;
  if (info.solid) entryFlags |= FILE_SOLID;
  if (info.salt) entryFlags |= FILE_HAS_SALT | FILE_ENCRYPTED;
  // Sizes past 32 bits need the high fields; decide from the announced size, with room for
  // packed data that grows beyond it.
  if (info.unpackedSize >= 0xF0000000ull) entryFlags |= FILE_WIDE_SIZES;
  if (entryKept.empty()) entryFlags |= FILE_EXTENDED_TIMES;
  continuedFromPrevious = false;
  earlierParts.clear();
  headerPos = file.Tell();
  partPacked = 0;
  partCrc = 0xFFFFFFFFu;
  if (options.encryptHeaders && !NewSalt(entrySalt)) return false;
  ByteBuffer h;
  BuildEntryHeader(&h, entry, entryNameField, entryFlags, 0, info.unpackedSize, info.dataCrc);
  if (!WriteHeader(h, entrySalt)) return false;
  inEntry = true;
  return true;
}

bool ArchiveWriter::RewriteCurrentHeader(uint64_t packed, uint64_t unpacked, uint32_t crc, bool continues) {
  uint16_t flags = entryFlags;
  if (continuedFromPrevious) flags |= FILE_CONTINUED_FROM_PREVIOUS;
  if (continues) flags |= FILE_CONTINUES_IN_NEXT;
  ByteBuffer h;
  BuildEntryHeader(&h, entry, entryNameField, flags, packed, unpacked, crc);
  int64_t end = file.Tell();
  return file.Seek(headerPos, SeekBegin) && WriteHeader(h, entrySalt) && file.Seek(end, SeekBegin);
}

bool ArchiveWriter::WriteEndBlock(bool moreVolumes) {
  ByteBuffer h;
  Put2(&h, 0);
  h.Push(BlockEnd);
  uint16_t flags = moreVolumes ? END_MORE_VOLUMES : 0;
  if (options.volumeSize) flags |= END_HAS_VOLUME_NUMBER;
  Put2(&h, flags);
  Put2(&h, 0);
  if (options.volumeSize) Put2(&h, uint32_t(volumeIndex));
  SealHeader(&h);
  return WriteHeader(h);
}

bool ArchiveWriter::NextVolume() {
  if (!WriteEndBlock(true)) return false;
  char next[DiskFile::kNameSize + 16];
  snprintf(next, DiskFile::kNameSize, "%s", currentName);
  if (!ClosePart()) return false;
  AdvanceVolumeName(next, options.oldVolumeNames);
  volumeIndex++;
  if (!CreatePart(next)) return false;
  return WriteMainHeader();
}

bool ArchiveWriter::WritePacked(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = size;
    if (options.volumeSize) {
      int64_t used = file.Tell();
      // Leave room for the end block of this volume.
      int64_t room = int64_t(options.volumeSize) - used - 16;
      if (room <= 0) {
        // This part is full: close it, continue the entry in the next volume.
        if (!RewriteCurrentHeader(partPacked, entry.unpackedSize, ~partCrc, true)) return false;
        EarlierPart part{file.Name(), headerPos, partPacked, ~partCrc, continuedFromPrevious, {}};
        memcpy(part.salt, entrySalt, 8);
        earlierParts.push_back(part);
        if (!NextVolume()) return false;
        continuedFromPrevious = true;
        headerPos = file.Tell();
        partPacked = 0;
        partCrc = 0xFFFFFFFFu;
        if (options.encryptHeaders && !NewSalt(entrySalt)) return false;
        ByteBuffer h;
        BuildEntryHeader(&h, entry, entryNameField, entryFlags | FILE_CONTINUED_FROM_PREVIOUS, 0,
                         entry.unpackedSize, 0);
        if (!WriteHeader(h, entrySalt)) return false;
        continue;
      }
      if (int64_t(n) > room) n = size_t(room);
    }
    if (!file.Write(data, n)) return false;
    partCrc = Crc32Update(partCrc, data, n);
    partPacked += n;
    data += n;
    size -= n;
  }
  return true;
}

bool ArchiveWriter::RestartEntry() {
  if (!inEntry || continuedFromPrevious) return false;
  if (!file.Seek(headerPos, SeekBegin) || !file.SetEndHere()) return false;
  inEntry = false;
  return true;
}

// An entry whose size was not known when it began (standard input) has the announced size in
// the headers of the volumes it filled; the reader takes the size from the first one.
bool ArchiveWriter::PatchEarlierParts(uint64_t unpacked) {
  for (const EarlierPart& part : earlierParts) {
    uint16_t flags = entryFlags | FILE_CONTINUES_IN_NEXT;
    if (part.continued) flags |= FILE_CONTINUED_FROM_PREVIOUS;
    ByteBuffer h, sealed;
    BuildEntryHeader(&h, entry, entryNameField, flags, part.packed, unpacked, part.crc);
    if (!SealForWrite(h, part.salt, &sealed)) return false;
    DiskFile closed(file.Run());
    if (!closed.Open(part.name.c_str(), nullptr, true) || !closed.Seek(part.headerPos, SeekBegin)) return false;
    if (!closed.Write(sealed.data(), sealed.size()) || !closed.Flush() || !closed.Close()) return false;
  }
  return true;
}

bool ArchiveWriter::EndEntry(uint32_t dataCrc, uint64_t unpackedSize) {
  if (!inEntry) return false;
  if (unpackedSize != entry.unpackedSize && !PatchEarlierParts(unpackedSize)) return false;
  earlierParts.clear();
  entry.unpackedSize = unpackedSize;
  inEntry = false;
  return RewriteCurrentHeader(partPacked, unpackedSize, dataCrc, false);
}

bool ArchiveWriter::CopyBlocks(DiskFile* source, int64_t from, int64_t to) {
  if (inEntry || options.volumeSize) return false;
  if (!source->TrySeek(from, SeekBegin)) return false;
  ByteBuffer buffer;
  buffer.Resize(1 << 16);
  while (from < to) {
    size_t n = to - from < int64_t(buffer.size()) ? size_t(to - from) : buffer.size();
    if (source->Read(buffer.data(), n) != int(n) || !file.Write(buffer.data(), n)) return false;
    from += int64_t(n);
  }
  return true;
}

bool ArchiveWriter::Finish() {
  // After a failed write nothing is committed: the unfinished part goes with its file.
  if (!WriteEndBlock(false) || (file.Run() && file.Run()->Errors().Stopped()) || !ClosePart()) {
    RemoveClosedParts();
    return false;
  }
  for (size_t i = 0; i < recordPositions.size(); i++) {
    if (2 * i >= closedParts.size() || !SealIntegrityRecord(closedParts[2 * i].c_str(), recordPositions[i])) {
      RemoveClosedParts();
      return false;
    }
  }
  // Complete and on disk: every part takes its real name.
  for (size_t i = 0; i < closedParts.size(); i += 2) {
    if (!SysReplaceFile(closedParts[i].c_str(), closedParts[i + 1].c_str())) {
      if (file.Run()) file.Run()->Errors().NoteSystemError(SysLastError());
      snprintf(currentName, sizeof(currentName), "%s", closedParts[i + 1].c_str());
      RemoveClosedParts();
      return false;
    }
    closedParts[i].clear();
  }
  ReleaseHeldParts();
  // Every part has its real name now; what a killed run left under this run's temporary names
  // goes (the run's own temporary files are gone, and a running writer's are marked in use).
  for (size_t i = 1; i < closedParts.size(); i += 2) RemoveLeftovers(closedParts[i].c_str());
  closedParts.clear();
  return true;
}

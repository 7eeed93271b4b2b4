/*
 * Builds and checks a fixed 47-byte service block that records how many bytes follow it and their
 * CRC32. BuildIntegrityRecord fills fixed offsets and seals the block with the low 16 bits of a
 * CRC over bytes 2 onward. CheckIntegrityRecord reads the block back, verifies that seal, then
 * checksums the covered bytes straight after it. CheckArchiveIntegrity runs the check on the first
 * archive and then on each following volume it can open.
 */
#include "archive/integrity_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "archive/volume.h"
#include "crypt/crc32.h"

namespace {

constexpr char kName[] = "SUM";
constexpr size_t kNameAt = 32;
constexpr size_t kDataAt = kNameAt + 3;

void PutLittle(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}
uint64_t GetLittle(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
uint16_t HeaderCrc(const uint8_t* block) {
  return uint16_t(Crc32Of(block + 2, kIntegrityRecordSize - 2));
}

}  // namespace

void BuildIntegrityRecord(uint8_t* out, uint64_t covered, uint32_t crc) {
  // A stored service block without packed data: crc, type, flags, size, packed and unpacked
  // sizes, host, data CRC, time, version, method, name length, attributes, name, data.
  memset(out, 0, kIntegrityRecordSize);
  // Offsets are: type 2, size 5..6, host 15, unpack version 24, method 25, name length 26..27,
  // name 32..34, covered count 35..42 and CRC 43..46. Every other byte stays zero.
  out[2] = BlockService;
  out[5] = uint8_t(kIntegrityRecordSize);
  out[15] = kHostWindows;
  out[24] = 29;
  out[25] = kMethodStored;
  out[26] = 3;
  memcpy(out + kNameAt, kName, 3);
  PutLittle(out + kDataAt, covered, 8);
  PutLittle(out + kDataAt + 8, crc, 4);
  // The seal is computed last, over the finished bytes 2..46.
  PutLittle(out, HeaderCrc(out), 2);
}

IntegrityResult CheckIntegrityRecord(DiskFile& file, int64_t at) {
  uint8_t record[kIntegrityRecordSize];
  if (!file.TrySeek(at, SeekBegin) || file.Read(record, sizeof(record)) != int(sizeof(record)) ||
      record[2] != BlockService || record[5] != kIntegrityRecordSize || record[6] != 0 || record[26] != 3 ||
      record[27] != 0 || memcmp(record + kNameAt, kName, 3) != 0)
    return IntegrityAbsent;
  if (GetLittle(record, 2) != HeaderCrc(record)) return IntegrityDamaged;
  // The read has left the file just past the record, which is where the covered bytes begin.
  uint64_t left = GetLittle(record + kDataAt, 8);
  uint32_t crc = 0xFFFFFFFFu;
  constexpr size_t kChunk = 1 << 16;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kChunk));
  if (!buffer) return IntegrityAbsent;  // no memory to check with: the entries' checksums remain
  while (left > 0) {
    size_t n = left < kChunk ? size_t(left) : kChunk;
    if (file.Read(buffer, n) != int(n)) break;
    crc = Crc32Update(crc, buffer, n);
    left -= n;
  }
  free(buffer);
  // A short read leaves left above zero, so a file that ends early counts as damaged.
  return left == 0 && ~crc == uint32_t(GetLittle(record + kDataAt + 8, 4)) ? IntegrityIntact : IntegrityDamaged;
}

IntegrityResult CheckArchiveIntegrity(ArchiveReader& first, char* name, size_t nameSize) {
  IntegrityResult result =
      CheckIntegrityRecord(first, int64_t(first.ArchiveStart()) + int64_t(kMarkerSize) + first.MainHeader().size);
  uint16_t flags = first.MainHeader().flags;
  // Without the volume flag there are no later volumes to check.
  if (result == IntegrityDamaged || !(flags & ARCHIVE_VOLUME)) return result;
  // The sixteen spare bytes let AdvanceVolumeName append an extension or insert a digit beyond
  // kNameSize.
  char volumeName[DiskFile::kNameSize + 16];
  snprintf(volumeName, DiskFile::kNameSize, "%s", name);
  for (;;) {
    AdvanceVolumeName(volumeName, !(flags & ARCHIVE_NUMBERED_VOLUMES));
    DiskFile volume(nullptr);
    uint8_t size[2];
    // Later volumes begin with the marker; the record follows their main header.
    if (!volume.Open(volumeName) || !volume.TrySeek(kMarkerSize + 5, SeekBegin) || volume.Read(size, 2) != 2)
      return result;
    IntegrityResult next = CheckIntegrityRecord(volume, int64_t(kMarkerSize) + int64_t(GetLittle(size, 2)));
    if (next == IntegrityDamaged) {
      snprintf(name, nameSize, "%s", volumeName);
      return next;
    }
    // An absent record leaves the result unchanged, so one intact record makes the set intact
    // unless a later one is damaged.
    if (next == IntegrityIntact) result = next;
  }
}

// An installer's integrity record: a service block named "SUM" right after the main header of
// each volume. Its data (inside the header) holds the number of bytes that follow the block up to
// the end of the volume's end block (8 bytes) and their CRC32 (4 bytes), both little-endian.
// Readers that do not know the name pass the block over; bytes appended after the end block (a
// signature) lie outside what it covers, so a signed installer still verifies.
#pragma once
#include <cstddef>
#include <cstdint>

class ArchiveReader;
class DiskFile;

constexpr size_t kIntegrityRecordSize = 47;  // the whole block: fixed fields, name, data

// The record's bytes for covered bytes of the given CRC32 (complemented, as stored).
void BuildIntegrityRecord(uint8_t* out, uint64_t covered, uint32_t crc);

enum IntegrityResult { IntegrityAbsent, IntegrityIntact, IntegrityDamaged };
// Checks the record expected at position at (the block after the main header) of file: absent
// when no record is there, damaged when the record's header or the bytes it covers fail their
// checksum or end early. Leaves the file position anywhere.
IntegrityResult CheckIntegrityRecord(DiskFile& file, int64_t at);

// Checks the records of the archive open in first (named name) and, when it is a volume, of the
// volumes after it that can be opened (one that cannot is asked for when it is needed). Intact
// when at least one record is and none is damaged; on damage, name becomes the damaged volume's
// (name holds nameSize bytes).
IntegrityResult CheckArchiveIntegrity(ArchiveReader& first, char* name, size_t nameSize);

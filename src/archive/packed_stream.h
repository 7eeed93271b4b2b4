// The data path of one entry: packed bytes come from a PackedSource (the archive, its volumes,
// decryption), unpacked bytes go to an UnpackedSink (a file, memory or nowhere, with their count
// and checksum). Start sets both up for an entry in one call; the decoders see the pair as their
// UnpackIo. Progress is shown and a cancel is looked for as the bytes flow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/packed_source.h"
#include "decode/unpack_io.h"

class ArchiveReader;
class DiskFile;
class RunContext;
struct EntryHeader;

// Where an entry's unpacked bytes go: a file, or memory (bytes beyond its room are counted and
// checksummed but dropped), or nowhere when both are null.
struct EntryTarget {
  DiskFile* file = nullptr;
  uint8_t* memory = nullptr;
  size_t memoryRoom = 0;
  bool checksum = true;  // off for data decoded only because a solid stream runs through it
};

class UnpackedSink {
 public:
  void Start(const EntryTarget& target);
  // False when the file refused the bytes (the failure is reported and has stopped the run).
  bool Write(const uint8_t* data, size_t size);
  int64_t Written() const { return written; }
  // The checksum of everything written, as entry headers store it.
  uint32_t Crc() const { return ~crc; }

 private:
  EntryTarget to;
  int64_t written = 0;
  uint32_t crc = 0xFFFFFFFFu;
};

// How an entry is read besides its header: the password for encrypted data, the run's command
// letter (for the line shown at a volume switch) and whether progress is shown.
struct EntryReading {
  const char* password = nullptr;
  char command = 'X';
  bool showProgress = false;
};

class PackedStream : public UnpackIo {
 public:
  // Shows progress to run and stops when it is cancelled.
  explicit PackedStream(RunContext& owner) : run(owner) {}

  // Starts the entry whose header h the reader has just read, positioning the reader at its data.
  void Start(ArchiveReader& reader, const EntryHeader& h, const EntryTarget& target,
             const EntryReading& reading);

  // See PackedSource::Read for the contract (whole 16-byte blocks of decrypted data).
  int ReadPacked(uint8_t* buffer, int count) override;
  // False once the run is stopped (a failed write, a cancel): the decoder then ends.
  bool WriteUnpacked(const uint8_t* data, size_t size) override;

  PackedSource& Source() { return source; }
  const UnpackedSink& Sink() const { return sink; }

 private:
  RunContext& run;
  PackedSource source;
  UnpackedSink sink;
  bool showProgress = false;
};

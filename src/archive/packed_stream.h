// The data path between an archive and the output: reads the packed bytes of the current entry
// (decrypting them and following them into the next volume) and takes the unpacked bytes
// (checksumming and counting them, writing them to a file, to memory, or nowhere).
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/unpack_io.h"

class ArchiveReader;
class DiskFile;
class CipherContext;
struct EntryHeader;

class PackedStream : public UnpackIo {
 public:
  PackedStream();
  ~PackedStream() override;

  void ResetStream();
  // Reads the entry's packed bytes, following them into the next volume; decrypts them when
  // decryption is on, in whole 16-byte blocks (see UnpackIo::ReadPacked: the buffer must have
  // room for the count rounded up to 16).
  int ReadPacked(uint8_t* buffer, int count) override;
  void WriteUnpacked(const uint8_t* data, size_t size) override;
  // A null argument keeps the previous value.
  void SetSourceAndTarget(ArchiveReader* newSource, DiskFile* newTarget);
  // Turns decryption on for data of the given unpack version (off for an empty password).
  void SetDecryption(int unpackVersion, const char* password, const uint8_t* salt, bool quirkFree);
  void SetMemoryTarget(uint8_t* pos, size_t room);

  ArchiveReader* source = nullptr;
  DiskFile* target = nullptr;
  int64_t packedLeft = 0;
  bool continueInNextVolume = false;
  bool volumeSwitchFailed = false;
  char commandLetter = 'X';
  const EntryHeader* headerOverride = nullptr;
  bool showProgress = true;
  bool skipWrite = false;
  bool skipCrc = false;
  bool memoryTarget = false;
  uint8_t* memoryPos = nullptr;
  size_t memoryRoom = 0;
  int64_t packedRead = 0;
  int64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;
  int64_t progressTotal = 0;
  int decryptVersion = 0;
  CipherContext* decryptCipher = nullptr;  // owned
};

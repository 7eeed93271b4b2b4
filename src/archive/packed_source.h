// The packed bytes of one entry as the archive holds them: read from the volume the reader has
// open, followed into the next volumes while the entry continues there, and decrypted.
#pragma once
#include <cstdint>

class ArchiveReader;
class CipherContext;
struct EntryHeader;

class PackedSource {
 public:
  PackedSource() = default;
  ~PackedSource();
  PackedSource(const PackedSource&) = delete;
  PackedSource& operator=(const PackedSource&) = delete;

  // Starts on the data of entry h, at which the reader is positioned. The data is decrypted
  // when h is encrypted and a password is given (an empty or null password reads it as it is
  // stored). command is the run's command letter, for the line shown at a volume switch.
  void Start(ArchiveReader& reader, const EntryHeader& h, const char* password, char command);

  // Reads up to count packed bytes: the count read, 0 at the end of the entry's data, -1 when
  // the archive cannot be read or the next volume cannot be had. May return fewer than asked.
  // Decrypted data is deciphered in whole 16-byte blocks, so a read of n bytes may change the
  // buffer up to n rounded up to a multiple of 16: the buffer must have that much room, and a
  // caller that wants its reads to stay on block boundaries asks for multiples of 16.
  int Read(uint8_t* buffer, int count);

  // Called by the reader when it has moved to the next volume (or found the set's end there):
  // the rest of the entry is the packed data of `part`; volumeLength is the new volume's.
  void ContinueIn(const EntryHeader& part, bool setEnded, int64_t volumeLength);

  // The checksum of the packed bytes read from the current volume, while the entry continues
  // in the next one (the parts' headers carry it).
  uint32_t PackedCrc() const { return ~packedCrc; }
  bool ContinuesInNextVolume() const { return continues; }
  bool VolumeSwitchFailed() const { return switchFailed; }
  // Where reading stands in the current volume, against its length, for progress.
  int64_t VolumePosition() const;
  int64_t VolumeLength() const { return volumeLength; }
  void SetVolumeLength(int64_t length) { volumeLength = length; }

 private:
  ArchiveReader* reader = nullptr;
  int64_t left = 0;  // packed bytes of the entry in the current volume not read yet
  int64_t readInVolume = 0;
  int64_t volumeLength = 0;
  uint32_t packedCrc = 0xFFFFFFFFu;
  bool continues = false;
  bool switchFailed = false;
  char command = 'X';
  int decryptVersion = 0;  // 0: not decrypted
  CipherContext* cipher = nullptr;  // owned, kept from entry to entry
};

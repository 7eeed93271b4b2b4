/*
 * Feeds an entry's packed bytes from the reader's current position, counting down the part held in
 * each volume. When a part runs out and its header says the entry continues, Read asks the reader
 * for the next volume. The reader then calls ContinueIn, which loads the next part's size. The
 * per-part CRC kept here is compared by the reader at that switch.
 */
#include "archive/packed_source.h"

#include "archive/archive_reader.h"
#include "archive/crypt_glue.h"
#include "archive/format.h"
#include "crypt/crc32.h"

PackedSource::~PackedSource() { FreeCipher(cipher); }

void PackedSource::Start(ArchiveReader& from, const EntryHeader& h, const char* password, char commandLetter) {
  reader = &from;
  command = commandLetter;
  left = int64_t(h.packedSize);
  readInVolume = 0;
  packedCrc = 0xFFFFFFFFu;
  continues = (h.flags & FILE_CONTINUES_IN_NEXT) != 0;
  switchFailed = false;
  bool decrypt = (h.flags & FILE_ENCRYPTED) && password && password[0];
  decryptVersion = decrypt ? h.unpackVersion : 0;
  if (!decrypt) return;
  if (!cipher) cipher = NewCipher();
  // Cipher version: 36 and above use 36, 29 to 35 use 29, and lower versions use their own, so 33
  // gives 29.
  CipherPrepare(cipher, password, (h.flags & FILE_HAS_SALT) ? h.salt : nullptr,
                h.unpackVersion >= 36 ? 36 : h.unpackVersion < 29 ? h.unpackVersion : 29);
}

void PackedSource::ContinueIn(const EntryHeader& part, bool setEnded, int64_t length) {
  if (setEnded) {
    continues = false;
  } else {
    continues = (part.flags & FILE_CONTINUES_IN_NEXT) != 0;
    left = int64_t(part.packedSize);
  }
  volumeLength = length;
  readInVolume = 0;
  packedCrc = 0xFFFFFFFFu;
}

int64_t PackedSource::VolumePosition() const { return reader ? reader->BlockStartOffset() + readInVolume : 0; }

int PackedSource::Read(uint8_t* buffer, int count) {
  int total = 0;
  while (count > 0) {
    if (!reader || !reader->IsOpen()) return -1;
    int n = int(left < count ? left : count);
    int last = n > 0 ? reader->Read(buffer + total, size_t(n)) : 0;
    if (last < 0) return -1;
    if (continues) packedCrc = Crc32Update(packedCrc, buffer + total, size_t(last));
    readInVolume += last;
    total += last;
    count -= last;
    left -= last;
    if (left == 0 && continues) {
      if (!reader->ContinueInNextVolume(this, command)) {
        switchFailed = true;
        return -1;
      }
      continue;
    }
    break;
  }
  // For example, 20 bytes read means 32 bytes of the buffer are deciphered.
  if (decryptVersion != 0 && total > 0) CipherDecrypt(cipher, buffer, (size_t(total) + 15) & ~size_t(15));
  return total;
}

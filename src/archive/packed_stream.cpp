#include "archive/packed_stream.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/crypt_glue.h"
#include "base/error_state.h"
#include "base/extract_ui.h"
#include "crypt/crc32.h"

PackedStream::PackedStream() { ResetStream(); }

PackedStream::~PackedStream() { FreeCipher(decryptCipher); }

void PackedStream::ResetStream() {
  source = nullptr;
  target = nullptr;
  memoryTarget = false;
  memoryPos = nullptr;
  memoryRoom = 0;
  packedLeft = 0;
  showProgress = true;
  skipWrite = skipCrc = continueInNextVolume = volumeSwitchFailed = false;
  headerOverride = nullptr;
  decryptVersion = 0;
  packedRead = unpackedWritten = 0;
  unpackedCrc = packedCrc = 0xFFFFFFFFu;
}

void PackedStream::SetSourceAndTarget(ArchiveReader* newSource, DiskFile* newTarget) {
  if (newSource) source = newSource;
  if (newTarget) target = newTarget;
}

void PackedStream::SetMemoryTarget(uint8_t* pos, size_t room) {
  memoryTarget = true;
  memoryPos = pos;
  memoryRoom = room;
}

void PackedStream::SetDecryption(int unpackVersion, const char* password, const uint8_t* salt,
                                 bool quirkFree) {
  decryptVersion = password && password[0] ? unpackVersion : 0;
  if (decryptVersion == 0) return;
  if (!decryptCipher) decryptCipher = NewCipher();
  CipherPrepare(decryptCipher, password, salt, quirkFree ? 36 : unpackVersion < 29 ? unpackVersion : 29);
}

int PackedStream::ReadPacked(uint8_t* buffer, int count) {
  int total = 0;
  while (count > 0) {
    if (!source || !source->IsOpen()) return -1;
    int n = int(packedLeft < count ? packedLeft : count);
    int last = n > 0 ? source->Read(buffer + total, size_t(n)) : 0;
    if (last < 0) return -1;
    const EntryHeader* h = headerOverride ? headerOverride : &source->FileHeader();
    if (h->flags & FILE_CONTINUES_IN_NEXT) packedCrc = Crc32Update(packedCrc, buffer + total, size_t(last));
    packedRead += last;
    total += last;
    count -= last;
    packedLeft -= last;
    if (packedLeft == 0 && continueInNextVolume) {
      if (!source->ContinueInNextVolume(this, commandLetter)) {
        volumeSwitchFailed = true;
        return -1;
      }
      continue;
    }
    break;
  }
  if (source && showProgress) Ui().ShowProgress(progressTotal, source->BlockStartOffset() + packedRead);
  if (decryptVersion != 0 && total > 0) CipherDecrypt(decryptCipher, buffer, (size_t(total) + 15) & ~size_t(15));
  Errors().PollCancel();
  return total;
}

void PackedStream::WriteUnpacked(const uint8_t* data, size_t size) {
  if (memoryTarget) {
    if (size <= memoryRoom) {
      memcpy(memoryPos, data, size);
      memoryPos += size;
      memoryRoom -= size;
    }
  } else if (!skipWrite && target) {
    target->Write(data, size);
  }
  unpackedWritten += int64_t(size);
  if (!skipCrc) unpackedCrc = Crc32Update(unpackedCrc, data, size);
  Errors().PollCancel();
}

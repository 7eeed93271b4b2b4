// The archive comment and the data of service blocks.
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "archive/service_decoder.h"
#include "base/run_context.h"

bool ArchiveReader::ReadComment(ByteBuffer* text) {
  text->Clear();
  if (!hasComment) return false;
  int64_t position = Tell();
  bool found = false;
  if (mainHeader.flags & ARCHIVE_OLD_COMMENT) {
    // Old-style comments are located but never shown.
    Seek(int64_t(archiveStart) + 20, SeekBegin);
    ReadBlock();
  } else {
    Seek(int64_t(archiveStart) + 7 + mainHeader.size, SeekBegin);
    if (FindServiceBlock("CMT") && LoadServiceData(text, nullptr)) {
      if (serviceHeader.attributes & 0x01) {
        size_t n = text->size() / 2;
        ByteBuffer wide;
        ByteBuffer ansi;
        if (wide.TryResize((n + 1) * sizeof(WChar)) && ansi.TryResize(4 * n + 1)) {
          WChar* w = reinterpret_cast<WChar*>(wide.data());
          WideFromLe16Bytes(text->data(), w, n);
          w[n] = 0;
          NarrowFromWide(w, reinterpret_cast<char*>(ansi.data()), 4 * n + 1);
          size_t len = strlen(reinterpret_cast<char*>(ansi.data()));
          text->Clear();
          text->Append(ansi.data(), len);
        } else {
          text->Clear();
          run->Errors().StopOutOfMemory();
        }
      }
      found = text->size() > 0;
    }
  }
  if (IsOpen()) Seek(position, SeekBegin);
  return found;
}

bool ArchiveReader::LoadServiceData(ByteBuffer* buffer, DiskFile* file) {
  EntryHeader& h = serviceHeader;
  if (h.crc != computedHeaderCrc) {
    run->Errors().Record(ExitBadChecksum);
    return false;
  }
  if (h.method < kMethodStored || h.method > kMethodBest || h.unpackVersion > 36) return false;
  if (h.packedLow == 0 && !(h.flags & FILE_CONTINUES_IN_NEXT)) {
    if (buffer) buffer->Clear();
    return true;
  }
  if ((h.flags & FILE_ENCRYPTED) && password[0] == 0) return false;
  EntryTarget target;
  if (buffer) {
    if (!buffer->TryResize(h.unpackedLow)) {
      run->Errors().StopOutOfMemory();
      return false;
    }
    target.memory = buffer->data();
    target.memoryRoom = h.unpackedLow;
  } else {
    target.file = file;
  }
  EntryReading reading;
  reading.password = password;
  serviceStream.Start(*this, h, target, reading);
  bool ok = DecodeServiceData(serviceStream, h, h.unpackedLow);
  if (run->Errors().Stopped()) return false;
  if (!ok || serviceStream.Sink().Crc() != h.dataCrc) {
    run->Errors().Record(ExitBadChecksum);
    if (buffer) buffer->Clear();
    return false;
  }
  return true;
}

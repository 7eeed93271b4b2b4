// The archive comment and the data of service blocks.
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "archive/service_decoder.h"
#include "base/run_context.h"

bool ArchiveReader::ReadComment(ByteBuffer* text) {
  text->Clear();
  if (!hasComment) return false;
  // The reader's position is saved so that reading the comment leaves it where it was; it is
  // restored only while the archive is still open.
  int64_t position = Tell();
  bool found = false;
  if (mainHeader.flags & ARCHIVE_OLD_COMMENT) {
    // Old-style comments are located but never shown.
    Seek(int64_t(archiveStart) + 20, SeekBegin);
    ReadBlock();
  } else {
    Seek(int64_t(archiveStart) + 7 + mainHeader.size, SeekBegin);
    bool cut = false;
    // The service block's data is loaded into text, capped at kMaxCommentSize; cut reports that
    // only the start was decoded.
    if (FindServiceBlock("CMT") && LoadServiceData(text, nullptr, kMaxCommentSize, &cut)) {
      if (cut) {
        // (Before the text is converted: the run's user interface may show texts itself.)
        run->Ui().ShowError(nullptr, "The archive comment is larger than %u bytes: only its start is used",
                            unsigned(kMaxCommentSize));
        run->Errors().Record(ExitWarning);
      }
      // Attribute bit 0x01 marks 16-bit little-endian text. For example, 10 bytes give n = 5
      // characters, a 6-WChar wide buffer and a 21-byte narrow one, and text is then replaced by
      // its system code page form.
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
          // Running out of memory stops the run and leaves the comment empty.
          run->Errors().StopOutOfMemory();
        }
      }
      found = text->size() > 0;
    }
  }
  if (IsOpen()) Seek(position, SeekBegin);
  return found;
}

bool ArchiveReader::LoadServiceData(ByteBuffer* buffer, DiskFile* file, int64_t limit, bool* cut) {
  if (cut) *cut = false;
  EntryHeader& h = serviceHeader;
  // The stored header checksum must match the one computed when the header was read; a mismatch is
  // recorded as a checksum error.
  if (h.crc != computedHeaderCrc) {
    run->Errors().Record(ExitBadChecksum);
    return false;
  }
  // Methods outside the stored-to-best range, and unpack versions above 36, are refused without
  // recording an error.
  if (h.method < kMethodStored || h.method > kMethodBest || h.unpackVersion > 36) return false;
  // Empty data that does not continue in the next volume succeeds without any decoding.
  if (h.packedLow == 0 && !(h.flags & FILE_CONTINUES_IN_NEXT)) {
    if (buffer) buffer->Clear();
    return true;
  }
  if ((h.flags & FILE_ENCRYPTED) && password[0] == 0) return false;
  // A declared size above the limit is not believed: only the limit is decoded (and the data's
  // checksum, which covers all of it, cannot be checked).
  int64_t size = int64_t(h.unpackedLow);
  // A negative limit means no limit, and the limit applies only to a memory target; a file target
  // always gets the declared size.
  bool shortened = buffer && limit >= 0 && size > limit;
  if (shortened) size = limit;
  EntryTarget target;
  if (buffer) {
    if (!buffer->TryResize(size_t(size))) {
      run->Errors().StopOutOfMemory();
      return false;
    }
    target.memory = buffer->data();
    target.memoryRoom = size_t(size);
  } else {
    target.file = file;
  }
  EntryReading reading;
  reading.password = password;
  serviceStream.Start(*this, h, target, reading);
  bool ok = DecodeServiceData(serviceStream, h, size);
  // A stopped run fails even when decoding succeeded.
  if (run->Errors().Stopped()) return false;
  if (ok && shortened) {
    if (cut) *cut = true;
    return true;
  }
  // Data that was not shortened must decode and match the data checksum; otherwise the buffer is
  // emptied.
  if (!ok || serviceStream.Sink().Crc() != h.dataCrc) {
    run->Errors().Record(ExitBadChecksum);
    if (buffer) buffer->Clear();
    return false;
  }
  return true;
}

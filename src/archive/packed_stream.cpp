#include "archive/packed_stream.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "base/extract_ui.h"
#include "crypt/crc32.h"

void UnpackedSink::Start(const EntryTarget& target) {
  to = target;
  written = 0;
  crc = 0xFFFFFFFFu;
}

void UnpackedSink::Write(const uint8_t* data, size_t size) {
  if (to.memory) {
    if (size <= to.memoryRoom) {
      memcpy(to.memory, data, size);
      to.memory += size;
      to.memoryRoom -= size;
    }
  } else if (to.file) {
    to.file->Write(data, size);
  }
  written += int64_t(size);
  if (to.checksum) crc = Crc32Update(crc, data, size);
}

void PackedStream::Start(ArchiveReader& reader, const EntryHeader& h, const EntryTarget& target,
                         const EntryReading& reading) {
  reader.Seek(reader.DataStart(h), SeekBegin);
  source.Start(reader, h, reading.password, reading.command);
  sink.Start(target);
  showProgress = reading.showProgress;
}

int PackedStream::ReadPacked(uint8_t* buffer, int count) {
  int got = source.Read(buffer, count);
  if (got < 0) return got;
  if (showProgress) Ui().ShowProgress(source.VolumeLength(), source.VolumePosition());
  Errors().PollCancel();
  return got;
}

void PackedStream::WriteUnpacked(const uint8_t* data, size_t size) {
  sink.Write(data, size);
  Errors().PollCancel();
}

/*
 * Sets up and runs the byte path between an archive entry and its target, polling for a cancel
 * after each read and each write.
 */
#include "archive/packed_stream.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "base/run_context.h"
#include "crypt/crc32.h"

void UnpackedSink::Start(const EntryTarget& target) {
  to = target;
  written = 0;
  crc = 0xFFFFFFFFu;
}

bool UnpackedSink::Write(const uint8_t* data, size_t size) {
  if (to.memory) {
    size_t take = size <= to.memoryRoom ? size : to.memoryRoom;  // (what does not fit is dropped)
    memcpy(to.memory, data, take);
    to.memory += take;
    to.memoryRoom -= take;
  } else if (to.file && !to.file->Write(data, size)) {
    return false;
  }
  // The full size is counted and checksummed even when memory dropped part of it.
  written += int64_t(size);
  if (to.checksum) crc = Crc32Update(crc, data, size);
  return true;
}

void PackedStream::Start(ArchiveReader& reader, const EntryHeader& h, const EntryTarget& target,
                         const EntryReading& reading) {
  // The seek must come first, because the source reads from wherever the reader stands.
  reader.Seek(reader.DataStart(h), SeekBegin);
  source.Start(reader, h, reading.password, reading.command);
  sink.Start(target);
  showProgress = reading.showProgress;
}

int PackedStream::ReadPacked(uint8_t* buffer, int count) {
  int got = source.Read(buffer, count);
  if (got < 0) return got;
  if (showProgress) run.Ui().ShowProgress(source.VolumeLength(), source.VolumePosition());
  // A stopped run turns a successful read into -1, so the decoder ends.
  return run.Errors().PollCancel() ? got : -1;
}

bool PackedStream::WriteUnpacked(const uint8_t* data, size_t size) {
  return sink.Write(data, size) && run.Errors().PollCancel();
}

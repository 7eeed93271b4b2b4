// Looks ahead in a file without losing the place: the position is restored on leaving the scope,
// unless the file was closed (and perhaps reopened) meanwhile.
#pragma once
#include <cstdint>

// File: anything with Tell(), Seek(offset, origin) whose origin value 0 means "from the beginning",
// and CloseCalls(), the count of its Close calls.
template <class File>
class FilePositionKeeper {
 public:
  explicit FilePositionKeeper(File& file)
      : file(file), position(file.Tell()), closeCalls(file.CloseCalls()) {}
  ~FilePositionKeeper() {
    if (file.CloseCalls() == closeCalls) file.Seek(position, {});
  }
  FilePositionKeeper(const FilePositionKeeper&) = delete;
  FilePositionKeeper& operator=(const FilePositionKeeper&) = delete;

 private:
  File& file;
  int64_t position;
  uint32_t closeCalls;
};

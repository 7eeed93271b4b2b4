// PackCheck: decodes what the packer made, the way an extraction will, and compares the result
// with the input before the archive is committed. A coder fault then costs a warning and a
// lower level for one file, never an archive that does not decode.
//
// One PackCheck follows one packer's stream: a solid file is decoded on top of the files
// checked before it, exactly as the extraction's decoder carries its window and tables over.
// After a failed check the stream is not usable: the packer starts the next file afresh.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class PackCheck {
 public:
  PackCheck();
  ~PackCheck();
  PackCheck(const PackCheck&) = delete;
  PackCheck& operator=(const PackCheck&) = delete;

  // A file packed whole (LZ or PPM data, before encryption): true when `packed` decodes to
  // exactly data[0, size). solid: the file continues the stream of the files checked before.
  // False too when the decoder cannot be had (no memory): the data is then not known good.
  bool CheckFile(const uint8_t* packed, size_t packedSize, bool solid, const uint8_t* data,
                 size_t size);

  // A file packed piece by piece: its packed bytes are decoded on a thread of their own as
  // they come (memory stays at the decoder's window and a bounded queue). EndStream then
  // tells whether they gave `size` bytes whose complemented CRC32 is `crc`. A stream whose
  // thread could not start is not known good either.
  void BeginStream(bool solid);
  void FeedStream(const uint8_t* packed, size_t size);
  bool EndStream(uint64_t size, uint32_t crc);

 private:
  struct State;
  std::unique_ptr<State> state;
};

#include "archive/service_decoder.h"

#include "archive/byte_buffer.h"
#include "archive/format.h"
#include "archive/packed_stream.h"
#include "decode/lz_decoder.h"

bool CopyStored(UnpackIo& stream, int64_t size) {
  ByteBuffer buffer;
  buffer.Resize(0x10000);
  while (size > 0) {
    int got = stream.ReadPacked(buffer.data(), 0x10000);
    if (got <= 0) return false;
    size_t n = int64_t(got) < size ? size_t(got) : size_t(size);
    stream.WriteUnpacked(buffer.data(), n);
    size -= int64_t(n);
  }
  return true;
}

bool DecodeServiceData(PackedStream& stream, const EntryHeader& h, int64_t size) {
  if (h.method == kMethodStored) return CopyStored(stream, size);
  LzDecoder decoder(stream);
  decoder.AllocateWindow();
  decoder.expectedSize = size;
  decoder.Decode(h.unpackVersion, false);
  return stream.unpackedWritten == size;
}

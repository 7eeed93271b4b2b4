/*
 * Copies stored entry data or runs the LZ decoder, and succeeds only when the expected byte count
 * comes out.
 */
#include "archive/service_decoder.h"

#include <memory>

#include "archive/byte_buffer.h"
#include "archive/format.h"
#include "archive/packed_stream.h"
#include "decode/lz_decoder.h"

bool CopyStored(UnpackIo& stream, int64_t size, bool drain) {
  constexpr int kPiece = 0x10000;
  ByteBuffer buffer;
  buffer.Resize(kPiece);
  int64_t left = size;
  while (drain || left > 0) {
    int got = stream.ReadPacked(buffer.data(), kPiece);
    if (got <= 0) break;
    // Once left reaches zero, a draining copy keeps reading but writes nothing.
    int64_t take = got < left ? got : left;
    if (take > 0) stream.WriteUnpacked(buffer.data(), size_t(take));
    left -= take;
  }
  return left == 0;
}

bool DecodeServiceData(PackedStream& stream, const EntryHeader& h, int64_t size) {
  if (h.method == kMethodStored) return CopyStored(stream, size, false);
  std::unique_ptr<LzDecoder> decoder = LzDecoder::Create(stream);
  if (!decoder || !decoder->Decode(h.unpackVersion, false, size)) return false;
  // The decoder's own success is not enough: the sink must have counted exactly size bytes.
  return stream.Sink().Written() == size;
}

// Moves the data of one entry from a packed stream to its target: a plain copy for stored data,
// the decoder for compressed data.
#pragma once
#include <cstdint>

class PackedStream;
class UnpackIo;
struct EntryHeader;

// Copies stored data from the stream's packed side to its unpacked side, 64 KiB at a time, and
// writes at most size bytes. With drain it reads on to the end of the packed data (encrypted
// data is padded to whole cipher blocks); without, it stops once size bytes are written.
// False when the packed data ended, or could not be read, before size bytes.
bool CopyStored(UnpackIo& stream, int64_t size, bool drain);
// Decodes the service data of h (stored or compressed, never solid) through the stream.
bool DecodeServiceData(PackedStream& stream, const EntryHeader& h, int64_t size);

// Moves the data of one entry from a packed stream to its target: a plain copy for stored data,
// the decoder for compressed data.
#pragma once
#include <cstdint>

class PackedStream;
class UnpackIo;
struct EntryHeader;

// Copies size stored bytes from the stream's packed side to its unpacked side, 64 KiB at a time.
// False when the packed data ends early or cannot be read.
bool CopyStored(UnpackIo& stream, int64_t size);
// Decodes the service data of h (stored or compressed, never solid) through the stream.
bool DecodeServiceData(PackedStream& stream, const EntryHeader& h, int64_t size);

// The decoders' only contact with the outside: they pull packed bytes and push unpacked ones.
// PackedStream implements it for archives; tests and fuzzers implement it over memory.
#pragma once
#include <cstddef>
#include <cstdint>

class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Reads up to count packed bytes. Returns the bytes read, 0 at the end of the packed data,
  // -1 on failure. May return fewer than asked; callers read again.
  // Encrypted data is decrypted in whole 16-byte blocks: a read of n bytes may also change the
  // buffer up to n rounded up to a multiple of 16. Callers ask for multiples of 16 and keep
  // that much room, so that reads stay block-aligned and never write past the buffer.
  virtual int ReadPacked(uint8_t* buffer, int count) = 0;
  // Receives unpacked bytes. False when the receiver takes no more: decoding ends there (the
  // decoder returns as if the entry were complete; the receiver knows why it refused).
  virtual bool WriteUnpacked(const uint8_t* data, size_t size) = 0;
};

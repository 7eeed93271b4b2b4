// The bytes of one block header as they are read, plain or decrypted, with bounded accessors:
// a field that would run past the header's bytes reads as zero and marks the header overrun.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/byte_buffer.h"
#include "crypt/crc32.h"

class DiskFile;
class CipherContext;

class RawHeader {
 public:
  RawHeader(DiskFile* file, CipherContext* cipher) : file(file), cipher(cipher) {}

  // Asks for n more header bytes; returns how many came.
  size_t Take(size_t n);

  uint8_t Get1() {
    if (pos + 1 > logical) return Overrun(1);
    return buffer[pos++];
  }
  uint16_t Get2() {
    if (pos + 2 > logical) return Overrun(2);
    uint16_t v = uint16_t(buffer[pos] | buffer[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t Get4() {
    if (pos + 4 > logical) return Overrun(4);
    uint32_t v = uint32_t(buffer[pos]) | uint32_t(buffer[pos + 1]) << 8 | uint32_t(buffer[pos + 2]) << 16 |
                 uint32_t(buffer[pos + 3]) << 24;
    pos += 4;
    return v;
  }
  void GetBytes(void* out, size_t n) {
    if (pos + n > logical) {
      memset(out, 0, n);
      Overrun(n);
      return;
    }
    memcpy(out, buffer.data() + pos, n);
    pos += n;
  }
  void Skip(size_t n) {
    if (pos + n > logical) Overrun(n);
    else pos += n;
  }
  const uint8_t* Here() const { return buffer.data() + pos; }
  // CRC32 running value over bytes 2..end (0xFFFFFFFF with fewer than 3 bytes).
  uint32_t CrcOver(size_t end) const {
    if (end > logical) end = logical;
    if (end < 3) return 0xFFFFFFFFu;
    return Crc32Update(0xFFFFFFFFu, buffer.data() + 2, end - 2);
  }
  void SetCipher(CipherContext* c) { cipher = c; }

  ByteBuffer buffer;
  size_t physical = 0;  // bytes read from the file
  size_t logical = 0;   // header bytes taken so far
  size_t pos = 0;
  bool overrun = false;

 private:
  uint32_t Overrun(size_t n) {
    overrun = true;
    pos = logical;
    return 0;
  }
  DiskFile* file;
  CipherContext* cipher;
};

// Builds archive bytes by hand for reader tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypt/crc32.h"

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, least significant first.
inline void Le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes Marker() { return {0x4B, 0x69, 0x76, 0x21, 0x1A, 0x07, 0x00}; }

// A header with its CRC over bytes 2.. and its size; body follows the 7 common bytes.
inline Bytes Block(uint8_t type, uint16_t flags, const Bytes& body, int sizeAdjust = 0, bool badCrc = false) {
  // Layout: two CRC bytes (zero until computed), type, two flag bytes, two size bytes counting
  // these 7 bytes plus body, then body. sizeAdjust changes only the size field, so a test can make
  // it disagree with the bytes actually written.
  Bytes h;
  Le(h, 0, 2);
  h.push_back(type);
  Le(h, flags, 2);
  Le(h, 7 + body.size() + sizeAdjust, 2);
  h.insert(h.end(), body.begin(), body.end());
  // The check value is the low 16 bits of the complemented CRC-32, computed from the type byte on;
  // badCrc flips bits so the check fails while the layout stays intact.
  uint16_t crc = uint16_t(~Crc32Update(0xFFFFFFFFu, h.data() + 2, h.size() - 2));
  if (badCrc) crc ^= 0x5555;
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
  return h;
}

// Six zero body bytes, so the main header is 13 bytes in all.
inline Bytes MainHeader(uint16_t flags = 0) {
  Bytes body;
  Le(body, 0, 2);
  Le(body, 0, 4);
  return Block(0x73, flags, body);
}

// The defaults describe a valid entry named "a"; nameLengthAdjust changes only the name-length
// field, not the name bytes.
struct FileFields {
  uint32_t packed = 0, unpacked = 0;
  uint8_t host = 2;
  uint32_t crc = 0;
  uint32_t dosTime = 0x5A8E6B20;
  uint8_t version = 29, method = 0x30;
  uint32_t attributes = 0x20;
  Bytes name{'a'};
  int nameLengthAdjust = 0;
  Bytes tail;  // salt, extended times ...
};

inline Bytes FileHeader(uint16_t flags, const FileFields& f, uint8_t type = 0x74, bool badCrc = false) {
  Bytes body;
  Le(body, f.packed, 4);
  Le(body, f.unpacked, 4);
  body.push_back(f.host);
  Le(body, f.crc, 4);
  Le(body, f.dosTime, 4);
  body.push_back(f.version);
  body.push_back(f.method);
  Le(body, f.name.size() + f.nameLengthAdjust, 2);
  Le(body, f.attributes, 4);
  body.insert(body.end(), f.name.begin(), f.name.end());
  body.insert(body.end(), f.tail.begin(), f.tail.end());
  return Block(type, flags, body, 0, badCrc);
}

inline Bytes EndBlock(uint16_t flags = 0) { return Block(0x7B, flags, {}); }

// Joins the parts in order, with nothing between them.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/*
 * Writes and recognizes the seven-byte archive marker, resets a parsed entry header, and converts
 * Unicode names to and from a packed form stored against their narrow name. The packed form is one
 * shared high byte, then groups made of a flag byte and the bytes of up to four operations, read
 * from the flag's top two bits down. Encoder and decoder both index the narrow name by output
 * character position, so a copied run only reproduces characters where wide and narrow names line
 * up.
 */
#include "archive/format.h"

#include <cstring>

void PutMarker(uint8_t* out) {
  out[0] = kMarkerByte0;
  out[1] = kMarkerByte1;
  out[2] = kMarkerByte2;
  out[3] = kMarkerByte3;
  out[4] = kMarkerByte4;
  out[5] = kMarkerByte5;
  out[6] = kMarkerByte6;
}

bool IsMarker(const uint8_t* p) {
  return p[0] == kMarkerByte0 && p[1] == kMarkerByte1 && p[2] == kMarkerByte2 && p[3] == kMarkerByte3 &&
         p[4] == kMarkerByte4 && p[5] == kMarkerByte5 && p[6] == kMarkerByte6;
}

// Only the first unit of name and wideName is written, which leaves them as empty strings; the
// bytes after the terminator keep their earlier values.
void EntryHeader::ClearFields() {
  crc = 0;
  type = 0;
  flags = 0;
  size = 0;
  packedLow = packedHigh = unpackedLow = unpackedHigh = 0;
  packedSize = unpackedSize = 0;
  hostSystem = 0;
  dataCrc = 0;
  dosTime = 0;
  unpackVersion = 0;
  method = 0;
  nameLength = 0;
  attributes = 0;
  name[0] = 0;
  wideName[0] = 0;
  memset(salt, 0, sizeof(salt));
  serviceData.Clear();
  modificationTime.Clear();
  creationTime.Clear();
  accessTime.Clear();
  fourthTime.Clear();
}

void DecodePackedUnicodeName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded,
                             size_t encodedCount, WChar* output) {
  const size_t kCapacity = 1024;
  // Narrow bytes past the name read as zero: the name field is the only source of them.
  auto narrowAt = [&](size_t i) -> uint32_t { return i < narrowLength ? narrow[i] : 0; };
  auto enc = [&](size_t i) -> uint32_t { return i < encodedCount ? encoded[i] : 0; };
  size_t d = 0;
  if (encodedCount == 0) {
    output[0] = 0;
    return;
  }
  // Example: encoded {0x04, 0x40, 0x10} gives high 4, then flag byte 0x40, whose first operation
  // is 1, so the character is 0x10 + 4*256 = 0x410; no byte is left, so the output is {0x410, 0}.
  uint32_t high = encoded[0];
  size_t e = 1;
  unsigned flags = 0;
  int flagBits = 0;
  while (e < encodedCount && d < kCapacity) {
    if (flagBits == 0) {
      flags = encoded[e++];
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        output[d++] = WChar(enc(e));
        e += 1;
        break;
      case 1:
        output[d++] = WChar(enc(e) + high * 256);
        e += 1;
        break;
      case 2:
        output[d++] = WChar(enc(e) + enc(e + 1) * 256);
        e += 2;
        break;
      case 3: {
        uint32_t n = enc(e);
        e += 1;
        // With the top bit set, (n & 0x7F) + 2 characters are built from the narrow byte plus a
        // correction byte, wrapped to 8 bits, under the shared high byte. Without it, n + 2 narrow
        // bytes are copied as they are.
        if (n & 0x80) {
          uint32_t corr = enc(e);
          e += 1;
          for (uint32_t k = (n & 0x7F) + 2; k > 0 && d < kCapacity; k--, d++)
            output[d] = WChar(((narrowAt(d) + corr) & 0xFF) + high * 256);
        } else {
          for (uint32_t k = n + 2; k > 0 && d < kCapacity; k--, d++) output[d] = WChar(narrowAt(d));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // After 1024 units, the last one is overwritten so the terminator still fits.
  if (d >= kCapacity) d = kCapacity - 1;
  output[d] = 0;
}

void EncodePackedUnicodeName(const char* narrow, const WChar* wide, ByteBuffer* out) {
  size_t narrowLength = strlen(narrow);
  size_t wideLength = 0;
  while (wide[wideLength]) wideLength++;
  // The high byte most characters share.
  uint32_t counts[256] = {};
  for (size_t i = 0; i < wideLength; i++)
    if (wide[i] >> 8) counts[wide[i] >> 8]++;
  uint32_t high = 0;
  // counts[0] is never raised, so high stays 0 when every character fits in one byte, and a tie
  // goes to the lower byte.
  for (uint32_t h = 1; h < 256; h++)
    if (counts[h] > counts[high]) high = h;
  out->Clear();
  out->Push(uint8_t(high));

  uint8_t group[16];
  size_t groupSize = 0;
  unsigned flags = 0;
  int ops = 0;
  auto flush = [&]() {
    if (ops == 0) return;
    // Shifts a short group's operations into the top bits, so the unused slots read as operation
    // 0; the decoder stops at them because no bytes follow. A single kind-3 operation gives 0xC0.
    out->Push(uint8_t(flags << (2 * (4 - ops))));
    out->Append(group, groupSize);
    groupSize = 0;
    flags = 0;
    ops = 0;
  };
  auto op = [&](unsigned kind, const uint8_t* data, size_t n) {
    flags = (flags << 2) | kind;
    memcpy(group + groupSize, data, n);
    groupSize += n;
    if (++ops == 4) flush();
  };
  size_t d = 0;
  while (d < wideLength) {
    // A run of characters equal to the narrow name's bytes.
    size_t run = 0;
    while (d + run < wideLength && d + run < narrowLength && run < 129 &&
           wide[d + run] == uint8_t(narrow[d + run]))
      run++;
    if (run >= 2) {
      // Runs are capped at 129, so run - 2 stays below 0x80 and never selects the correction form.
      uint8_t n = uint8_t(run - 2);
      op(3, &n, 1);
      d += run;
      continue;
    }
    WChar c = wide[d];
    if ((c >> 8) == 0 && c != 0) {
      uint8_t b = uint8_t(c);
      op(0, &b, 1);
    } else if ((c >> 8) == high) {
      uint8_t b = uint8_t(c);
      op(1, &b, 1);
    } else {
      uint8_t b[2] = {uint8_t(c), uint8_t(c >> 8)};
      op(2, b, 2);
    }
    d++;
  }
  flush();
}

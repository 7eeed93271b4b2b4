// Test helpers: hand-made packed streams for the LZ decoder, and an UnpackIo over memory.
// The builder keeps the bytes the stream must decode to, computed the plain way (one byte at a
// time from the output so far), so tests compare the decoder against an independent model.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/lz_format.h"
#include "decode/unpack_io.h"

namespace lztest {

class Bits {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
  void Align() {
    if (used) Put(0, 8 - used);
  }
  std::vector<uint8_t> bytes;
  int used = 0;  // bits of the last byte in use
};

// Memory stream: hands out at most `chunk` bytes per read; fails (-1) once `failAt` bytes
// have been handed out, if failAt >= 0.
class MemoryIo : public UnpackIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> data = {}) : packed(std::move(data)) {}
  int ReadPacked(uint8_t* buffer, int count) override {
    reads++;
    if (failAt >= 0 && readPos >= size_t(failAt)) return -1;
    size_t n = packed.size() - readPos;
    if (n > size_t(count)) n = size_t(count);
    if (n > chunk) n = chunk;
    memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return int(n);
  }
  bool WriteUnpacked(const uint8_t* data, size_t size) override {
    out.insert(out.end(), data, data + size);
    writes++;
    return true;
  }
  std::vector<uint8_t> packed;
  size_t readPos = 0;
  size_t chunk = SIZE_MAX;
  long failAt = -1;
  std::vector<uint8_t> out;
  int reads = 0;
  int writes = 0;
};

// Canonical codes for a list of lengths, in the order the decoder assigns them.
inline void CanonicalCodes(const uint8_t* lengths, int count, uint32_t* codes) {
  uint32_t lengthCount[16] = {};
  for (int i = 0; i < count; i++) lengthCount[lengths[i]]++;
  lengthCount[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < count; i++) codes[i] = lengths[i] ? next[lengths[i]]++ : 0;
}

enum Table { LiteralCodes = 0, DistanceCodes = 1, LowDistanceCodes = 2, RepeatLengthCodes = 3 };

class LzStreamBuilder {
 public:
  static constexpr int Offsets[4] = {0, 299, 359, 376};
  static constexpr int Counts[4] = {299, 60, 17, 28};

  LzStreamBuilder() { memset(previous, 0, sizeof(previous)); }

  // A table block (byte-aligned first). Code-length code: all 20 symbols 5 bits long.
  void Tables(const uint8_t* lengths404, bool delta = false) {
    bits.Align();
    bits.Put(0, 1);
    bits.Put(delta ? 1 : 0, 1);
    if (!delta) memset(previous, 0, sizeof(previous));
    for (int i = 0; i < 20; i++) bits.Put(5, 4);
    for (int i = 0; i < 404; i++) bits.Put((lengths404[i] - previous[i]) & 15, 5);
    memcpy(previous, lengths404, 404);
    memcpy(lengths, lengths404, 404);
    for (int t = 0; t < 4; t++) CanonicalCodes(lengths + Offsets[t], Counts[t], codes + Offsets[t]);
    lowRepeats = 0;
    savedLow = 0;
  }
  // Every symbol of a table gets the same length: literals 9, distances 6, low 5, repeats 5.
  void FlatTables() {
    uint8_t l[404];
    for (int i = 0; i < 404; i++) l[i] = i < 299 ? 9 : i < 359 ? 6 : 5;
    Tables(l);
  }

  void Symbol(Table t, int symbol) {
    int len = lengths[Offsets[t] + symbol];
    bits.Put(codes[Offsets[t] + symbol], len);
  }
  void Literal(uint8_t b) {
    Symbol(LiteralCodes, b);
    expected.push_back(b);
  }
  void Literals(const char* text) {
    while (*text) Literal(uint8_t(*text++));
  }
  // Symbols 271..298: length must fit the long-distance bonus rules.
  void Match(uint32_t length, uint32_t distance) {
    uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    uint32_t coded = length - bonus - 3;
    int slot = LengthSlot(coded);
    Symbol(LiteralCodes, 271 + slot);
    bits.Put(coded - LzFormat::LengthBase[slot], LzFormat::LengthExtraBits[slot]);
    uint32_t d = distance - 1;
    int ds = 59;
    while (LzFormat::DistanceBase[ds] > d) ds--;
    Symbol(DistanceCodes, ds);
    uint32_t extra = d - LzFormat::DistanceBase[ds];
    int e = LzFormat::DistanceExtraBits[ds];
    if (e > 0 && ds > 9) {
      if (e > 4) bits.Put(extra >> 4, e - 4);
      if (lowRepeats > 0) {
        lowRepeats--;  // the decoder adds the saved low bits; the caller arranged for them
      } else {
        Symbol(LowDistanceCodes, extra & 15);
        savedLow = extra & 15;
      }
    } else if (e > 0) {
      bits.Put(extra, e);
    }
    Remember(distance, length);
    Copy(length, distance);
  }
  // The low-distance repeat symbol must be sent in place of the low bits of a long distance;
  // this emits a match whose low 4 bits are the saved ones and asks for 15 more repeats.
  void MatchWithLowRepeat(uint32_t length, uint32_t distance) {
    uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    uint32_t coded = length - bonus - 3;
    int slot = LengthSlot(coded);
    Symbol(LiteralCodes, 271 + slot);
    bits.Put(coded - LzFormat::LengthBase[slot], LzFormat::LengthExtraBits[slot]);
    uint32_t d = distance - 1;
    int ds = 59;
    while (LzFormat::DistanceBase[ds] > d) ds--;
    Symbol(DistanceCodes, ds);
    uint32_t extra = d - LzFormat::DistanceBase[ds];
    int e = LzFormat::DistanceExtraBits[ds];
    if (e > 4) bits.Put(extra >> 4, e - 4);
    Symbol(LowDistanceCodes, 16);
    lowRepeats = 15;
    Remember(distance, length);
    Copy(length, distance);
  }
  void ShortMatch(uint32_t distance) {
    uint32_t d = distance - 1;
    int k = 7;
    while (LzFormat::ShortDistanceBase[k] > d) k--;
    Symbol(LiteralCodes, 263 + k);
    bits.Put(d - LzFormat::ShortDistanceBase[k], LzFormat::ShortDistanceExtraBits[k]);
    Remember(distance, 2);
    Copy(2, distance);
  }
  void RepeatDistance(int k, uint32_t length) {
    uint32_t distance = recent[k];
    for (int i = k; i > 0; i--) recent[i] = recent[i - 1];
    recent[0] = distance;
    Symbol(LiteralCodes, 259 + k);
    uint32_t coded = length - 2;
    int slot = LengthSlot(coded);
    Symbol(RepeatLengthCodes, slot);
    bits.Put(coded - LzFormat::LengthBase[slot], LzFormat::LengthExtraBits[slot]);
    lastDistance = distance;
    lastLength = length;
    Copy(length, distance);
  }
  void RepeatLast() {
    Symbol(LiteralCodes, 258);
    if (lastLength) Copy(lastLength, lastDistance);
  }
  // Symbol 256 then 0 and the keep-tables bit.
  void EndOfFile(bool nextFileNeedsTables = false) {
    Symbol(LiteralCodes, 256);
    bits.Put(0, 1);
    bits.Put(nextFileNeedsTables ? 1 : 0, 1);
  }
  // Symbol 256 then 1: new tables follow (call Tables next).
  void NewTablesMark() {
    Symbol(LiteralCodes, 256);
    bits.Put(1, 1);
  }
  // Symbol 257 and a record with flags and body.
  void FilterRecord(uint8_t flags, const std::vector<uint8_t>& body) {
    Symbol(LiteralCodes, 257);
    uint32_t n = uint32_t(body.size());
    uint8_t code = n <= 6 ? uint8_t(n - 1) : n <= 262 ? 6 : 7;
    bits.Put((flags & 0xF8) | code, 8);
    if (code == 6) bits.Put(n - 7, 8);
    if (code == 7) bits.Put(n, 16);
    for (uint8_t b : body) bits.Put(b, 8);
  }

  // The stream bytes, padded with zero bytes (the decoder looks ahead).
  std::vector<uint8_t> Finish(int padding = 8) {
    std::vector<uint8_t> out = bits.bytes;
    out.insert(out.end(), size_t(padding), 0);
    return out;
  }

  static int LengthSlot(uint32_t coded) {
    int slot = 27;
    while (LzFormat::LengthBase[slot] > coded) slot--;
    return slot;
  }

  void Remember(uint32_t distance, uint32_t length) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
    lastDistance = distance;
    lastLength = length;
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) {
      // Before the start of the data the window holds zeros.
      expected.push_back(expected.size() >= distance ? expected[expected.size() - distance] : 0);
    }
  }

  Bits bits;
  std::vector<uint8_t> expected;
  uint8_t lengths[404] = {};
  uint32_t codes[404] = {};
  uint8_t previous[404];
  uint32_t recent[4] = {};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;
  int lowRepeats = 0;
  uint32_t savedLow = 0;
};

// Bytes of the filter-record body (numbers as the decoder reads them).
class FilterBody {
 public:
  void Number(uint32_t v) {
    if (v < 16) {
      bits.Put(0, 2);
      bits.Put(v, 4);
    } else if (v < 256) {
      bits.Put(1, 2);
      bits.Put(v, 8);
    } else if (v < 0x10000) {
      bits.Put(2, 2);
      bits.Put(v, 16);
    } else {
      bits.Put(3, 2);
      bits.Put(v >> 16, 16);
      bits.Put(v & 0xFFFF, 16);
    }
  }
  void Put(uint32_t v, int n) { bits.Put(v, n); }
  void Bytes(const std::vector<uint8_t>& data) {
    for (uint8_t b : data) bits.Put(b, 8);
  }
  std::vector<uint8_t> Finish() {
    bits.Align();
    return bits.bytes;
  }
  Bits bits;
};

}  // namespace lztest

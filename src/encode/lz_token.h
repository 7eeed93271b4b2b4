// Tokens produced by the parsers and consumed by the block writer, and the history that decides
// how a (length, distance) pair is coded: the four recent distances and the last match, exactly
// as the decoder keeps them.
#pragma once
#include <cstdint>

#include "decode/lz_format.h"

enum class LzTokenKind : uint8_t {
  Literal,     // value = the byte
  Match,       // symbols 271..298 with a distance slot
  Repeat,      // symbols 259..262; index = which recent distance
  Short,       // symbols 263..270, length 2, distance 1..256
  RepeatLast,  // symbol 258: the previous match again
  Filter,      // symbol 257; value = index of the filter record
};

struct LzToken {
  uint32_t value;   // literal byte, distance, or filter record index
  uint16_t length;  // bytes covered (0 for filter records)
  LzTokenKind kind;
  uint8_t index;    // recent-distance index for Repeat
};

// Longest copy the encoder ever emits. One below the decoder's flush margin, so a copy can never
// exactly fill the free part of the window (which would hide unflushed bytes from the flush).
constexpr uint32_t kLzMaxCopy = LzFormat::SafeCopyLength;  // 259
constexpr uint32_t kLzMaxRepeatLength = 255 + LzFormat::RepeatLengthBias;  // 257

// Shortest match the format can code at this distance (3, 4 from 0x2000, 5 from 0x40000).
inline uint32_t LzMinMatchLength(uint32_t distance) {
  return LzFormat::MatchLengthBias + (distance >= LzFormat::LongDistanceBonus1) +
         (distance >= LzFormat::LongDistanceBonus2);
}
inline uint32_t LzMaxMatchLength(uint32_t distance) {
  uint32_t m = LzMinMatchLength(distance) + 255;
  return m < kLzMaxCopy ? m : kLzMaxCopy;
}

// Slot helpers: the slot whose base is the largest not above the value.
inline int LzLengthSlot(uint32_t code) {  // code 0..255
  if (code < 8) return static_cast<int>(code);
  int n = 31 - __builtin_clz(code);  // 3..7
  return 4 * n - 4 + static_cast<int>((code >> (n - 2)) & 3);
}
inline int LzDistanceSlot(uint32_t x) {  // x = distance - 1, below 0x400000
  if (x < 4) return static_cast<int>(x);
  if (x < 0x40000) {
    int n = 31 - __builtin_clz(x);
    return 2 * n + static_cast<int>((x >> (n - 1)) & 1);
  }
  if (x < 0x100000) return 36 + static_cast<int>((x - 0x40000) >> 16);
  return 48 + static_cast<int>((x - 0x100000) >> 18);
}
inline int LzShortSlot(uint32_t x) {  // x = distance - 1, below 256
  if (x < 8) return static_cast<int>(x >> 2);
  if (x < 128) return 31 - __builtin_clz(x) - 1;
  return x < 192 ? 6 : 7;
}

struct LzHistory {
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastLength = 0;  // the decoder's previousMatchLength; its distance is recent[0]

  void Clear() { *this = LzHistory(); }

  // The token that codes `length` bytes at `distance` from this history, the cheapest form
  // the format allows: the last match again, a recent distance, a short match or a match.
  // Returns false if no form fits: a length too short for the distance, and always below 2
  // (no copy token codes a single byte; a recent-distance copy's length code starts at 2).
  bool MakeToken(uint32_t length, uint32_t distance, LzToken* token) const {
    if (length < 2) return false;
    token->length = static_cast<uint16_t>(length);
    token->value = distance;
    token->index = 0;
    if (recent[0] == distance && lastLength == length) {
      token->kind = LzTokenKind::RepeatLast;
      return true;
    }
    if (length <= kLzMaxRepeatLength) {
      for (int k = 0; k < 4; k++) {
        if (recent[k] == distance) {
          token->kind = LzTokenKind::Repeat;
          token->index = static_cast<uint8_t>(k);
          return true;
        }
      }
    }
    if (length == 2 && distance <= 256) {
      token->kind = LzTokenKind::Short;
      return true;
    }
    if (length < LzMinMatchLength(distance) || length > LzMaxMatchLength(distance)) return false;
    token->kind = LzTokenKind::Match;
    return true;
  }

  // Updates the history as the decoder does after the token.
  void Apply(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::Match:
      case LzTokenKind::Short:
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = t.value;
        lastLength = t.length;
        break;
      case LzTokenKind::Repeat:
        for (int k = t.index; k > 0; k--) recent[k] = recent[k - 1];
        recent[0] = t.value;
        lastLength = t.length;
        break;
      default:
        break;
    }
  }
};

// A match of `length` bytes at recent distance k, shortened to a length that a token can
// code: beyond the longest repeat length only the last match again (symbol 258, the previous
// length exactly) covers more. In a long run of one byte, each step then costs one symbol.
inline uint32_t LzRecentLength(const LzHistory& history, int k, uint32_t length) {
  if (length <= kLzMaxRepeatLength) return length;
  if (k == 0 && history.lastLength > kLzMaxRepeatLength) {
    return length >= history.lastLength ? history.lastLength : kLzMaxRepeatLength;
  }
  return kLzMaxRepeatLength;
}

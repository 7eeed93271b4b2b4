// What the LZ match finders share: the tables of earlier positions over the encoder's history
// buffer, headed by a 4-byte hash. Positions are indices into that buffer; when the buffer
// slides, Rebase moves every stored position down. The encoder picks one finder per level:
// ChainFinder (chain_finder.h) for the lazy and fast parsers, TreeFinder (tree_finder.h) for
// the optimal parser.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

class MatchFinder {
 public:
  // Forgets every position (the links need no clearing: a position's entry is written when the
  // position is inserted, before any search can reach it).
  void Reset();
  // Every stored position becomes position - delta; ones that would fall below 0 are dropped.
  void Rebase(int32_t delta);

  // Length of the common prefix of a and b, at most limit; both readable 8 bytes past limit.
  static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit) {
      uint64_t x, y;
      __builtin_memcpy(&x, a + n, 8);
      __builtin_memcpy(&y, b + n, 8);
      uint64_t d = x ^ y;
      if (d != 0) {
        n += static_cast<uint32_t>(__builtin_ctzll(d)) >> 3;
        return n < limit ? n : limit;
      }
      n += 8;
    }
    return limit;
  }

 protected:
  // Tables for a window of windowSize bytes (a power of two): 2^hashBits heads, `links`
  // entries per position for the newest 2^chainBits positions (0: no links), and with
  // sideTables the newest position of every 3-byte and 2-byte prefix.
  void InitTables(int hashBits, int chainBits, int links, bool sideTables, uint32_t windowSize);

  uint32_t Hash4(const uint8_t* p) const {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - hashBits_);
  }
  static uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  static uint32_t Hash3(const uint8_t* p) {
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> 16;
  }
  // The oldest position a search at pos may reach back to.
  int32_t Lowest(int32_t pos, uint32_t reach) const {
    return pos - static_cast<int32_t>(std::min<uint32_t>(reach, static_cast<uint32_t>(pos)));
  }

  int hashBits_ = 16;
  uint32_t chainMask_ = 0;
  uint32_t maxDistance_ = 0;
  std::vector<int32_t> head_, head3_, head2_;
  std::unique_ptr<int32_t[]> prev_;
  size_t prevSize_ = 0;
};

// MatchFinder: hash chains or binary trees over the encoder's history buffer. Positions are
// indices into that buffer; when the buffer slides, Rebase moves every stored position down. A
// 4-byte hash with chains finds long matches; optional side tables remember the last position
// of every 3-byte and 2-byte prefix for the short matches that only pay at small distances.
//
// With `tree`, every 4-byte hash heads a binary search tree of the earlier positions ordered by
// the bytes that follow them, newest at the root: a search walks down comparing the strings and
// re-links the tree so that the searched position becomes the new root. It finds the longest
// matches at each distance in far fewer steps than a chain, and a long run of one byte costs a
// few steps instead of a walk over the whole run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/lz_token.h"

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

class MatchFinder {
 public:
  struct Config {
    int hashBits = 16;
    int depth = 1;          // candidates examined per search
    int niceLength = 32;    // stop searching at a match this long
    bool chains = false;    // keep a chain per position (else only the newest per hash)
    bool sideTables = false;  // 3-byte and 2-byte side tables for FindAll
    int collisionLimit = 4;   // candidates with another 4-byte prefix tolerated per search
    int chainBits = 22;       // chains reach back 2^chainBits positions (smaller: cache-friendly)
    bool tree = false;        // binary trees instead of chains (FindAll and Insert only)
  };

  // Sets up the tables for a window of windowSize bytes (a power of two).
  bool Init(const Config& config, uint32_t windowSize);
  void Reset();
  // Every stored position becomes position - delta; ones that would fall below 0 are dropped.
  void Rebase(int32_t delta);

  // Adds pos to the tables. buf must hold at least 4 readable bytes from pos (with `tree`, it
  // must be readable 8 bytes past the data end set by SetDataEnd).
  void Insert(const uint8_t* buf, int32_t pos) {
    if (config_.tree) {
      InsertInTree(buf, pos);
      return;
    }
    uint32_t h = Hash4(buf + pos);
    if (config_.chains) prev_[pos & chainMask_] = head_[h];
    head_[h] = pos;
    if (config_.sideTables) {
      head3_[Hash3(buf + pos)] = pos;
      head2_[buf[pos] | (buf[pos + 1] << 8)] = pos;
    }
  }

  // Finds the longest usable match at pos (length <= maxLength, distance <= maxDistance and
  // <= pos, long enough for its distance) and inserts pos. Returns its length, 0 if none.
  // buf must be readable 8 bytes past pos + maxLength.
  // depth 0 uses the configured depth.
  uint32_t FindLongest(const uint8_t* buf, int32_t pos, uint32_t maxLength, uint32_t* distance,
                       int depth = 0) {
    if (config_.chains) return FindLongestInChain(buf, pos, maxLength, distance, depth);
    // Without chains: only the newest position with the same hash.
    const uint8_t* cur = buf + pos;
    uint32_t h = Hash4(cur);
    int32_t cand = head_[h];
    head_[h] = pos;
    if (maxLength < 4 || cand < 0 || cand >= pos || Load32(buf + cand) != Load32(cur)) return 0;
    uint32_t dist = static_cast<uint32_t>(pos - cand);
    if (dist > maxDistance_) return 0;
    uint32_t len = MatchLength(buf + cand, cur, maxLength);
    if (len < LzMinMatchLength(dist)) return 0;
    *distance = dist;
    return len < LzMaxMatchLength(dist) ? len : LzMaxMatchLength(dist);
  }
  uint32_t FindLongestInChain(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                              uint32_t* distance, int depth);
  // Finds the matches at pos with strictly increasing lengths (2 only at distances up to 256,
  // 3 only below 0x2000) and inserts pos. Returns their count (at most 64).
  int FindAll(const uint8_t* buf, int32_t pos, uint32_t maxLength, LzMatch* out);

  void SetMaxDistance(uint32_t maxDistance) { maxDistance_ = maxDistance; }
  // Trees: where the data in the buffer ends. The trees order positions by the bytes up to
  // there (at most kTreeCompare of them), whatever maxLength a search asks for.
  void SetDataEnd(int32_t end) { dataEnd_ = end; }
  static constexpr uint32_t kTreeCompare = kLzMaxCopy;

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

 private:
  int FindAllInTree(const uint8_t* buf, int32_t pos, uint32_t maxLength, uint32_t best,
                    int count, LzMatch* out);
  void InsertInTree(const uint8_t* buf, int32_t pos);
  void UpdateSideTables(const uint8_t* cur, int32_t pos) {
    if (config_.sideTables) {
      head3_[Hash3(cur)] = pos;
      head2_[cur[0] | (cur[1] << 8)] = pos;
    }
  }

  uint32_t Hash4(const uint8_t* p) const {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - config_.hashBits);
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

  Config config_;
  uint32_t chainMask_ = 0;
  uint32_t maxDistance_ = 0;
  std::vector<int32_t> head_, head3_, head2_;
  // Needs no clearing: a position's entry is written when the position is inserted, before
  // any search can reach it.
  // With trees: two entries per position, the roots of its smaller and larger subtrees.
  std::unique_ptr<int32_t[]> prev_;
  size_t prevSize_ = 0;
  int32_t dataEnd_ = 0;
};

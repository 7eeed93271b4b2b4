// ChainFinder: the match finder of the lazy and fast parsers. Every 4-byte hash heads a chain
// of the earlier positions with that hash, newest first; a search walks the chain comparing
// the strings. Without chains only the newest position of each hash is kept and probed.
#pragma once
#include <cstdint>

#include "encode/lz_token.h"
#include "encode/match_finder.h"

class ChainFinder : public MatchFinder {
 public:
  struct Config {
    int hashBits = 16;
    int depth = 1;          // candidates examined per search
    int niceLength = 32;    // stop searching at a match this long
    bool chains = false;    // keep a chain per position (else only the newest per hash)
    int collisionLimit = 4;   // candidates with another 4-byte prefix tolerated per search
    int chainBits = 22;       // chains reach back 2^chainBits positions (smaller: cache-friendly)
  };

  // Sets up the tables for a window of windowSize bytes (a power of two).
  void Init(const Config& config, uint32_t windowSize);

  // Adds pos to the tables. buf must hold at least 4 readable bytes from pos.
  void Insert(const uint8_t* buf, int32_t pos) {
    uint32_t h = Hash4(buf + pos);
    if (config_.chains) prev_[pos & chainMask_] = head_[h];
    head_[h] = pos;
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

 private:
  uint32_t FindLongestInChain(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                              uint32_t* distance, int depth);

  Config config_;
};

/*
 * Searches earlier positions of the same data for the longest string matching the one at a given
 * position, following per-hash chains, and records each searched position so later searches can
 * find it. Init must run before any search, since it sizes the head and chain tables that
 * FindLongestInChain reads and writes. The search checks a candidate's first four bytes before
 * measuring its full length.
 */
#include "encode/chain_finder.h"

#include <algorithm>

void ChainFinder::Init(const Config& config, uint32_t windowSize) {
  config_ = config;
  InitTables(config.hashBits, config.chainBits, config.chains ? 1 : 0, false, windowSize);
}

uint32_t ChainFinder::FindLongestInChain(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                                         uint32_t* distance, int depthLimit) {
  uint32_t h = Hash4(buf + pos);
  int32_t cand = head_[h];
  // pos is linked and made the head before any early return, so even a search with maxLength below
  // 3 still records the position.
  prev_[pos & chainMask_] = cand;
  head_[h] = pos;
  uint32_t best = 0;
  if (maxLength < 3) return 0;
  int32_t lowest = Lowest(pos, maxDistance_);
  const uint8_t* cur = buf + pos;
  int depth = depthLimit ? depthLimit : config_.depth;
  uint32_t nice = std::min<uint32_t>(config_.niceLength, maxLength);
  uint32_t head4 = Load32(cur);
  int misses = config_.collisionLimit;
  while (cand >= lowest && cand < pos && depth-- > 0) {
    const uint8_t* c = buf + cand;
    if (Load32(c) != head4) {
      // Another prefix with the same hash: long runs of these mean no match is coming.
      if (--misses < 0) break;
    } else if (c[best] == cur[best]) {
      uint32_t len = MatchLength(c, cur, maxLength);
      uint32_t dist = static_cast<uint32_t>(pos - cand);
      if (len > best && len >= LzMinMatchLength(dist)) {
        // When no candidate qualifies, *distance is left as the caller set it and 0 is returned.
        best = std::min(len, LzMaxMatchLength(dist));
        *distance = dist;
        if (best >= nice) break;
      }
    }
    int32_t next = prev_[cand & chainMask_];
    // Entries older than the chain reach may have been overwritten by newer positions.
    if (next >= cand || static_cast<uint32_t>(pos - next) > chainMask_) break;
    cand = next;
  }
  return best;
}

#include "encode/tree_finder.h"

#include <algorithm>

void TreeFinder::Init(const Config& config, uint32_t windowSize) {
  config_ = config;
  // Two links per position: the roots of its smaller and larger subtrees.
  InitTables(config.hashBits, config.chainBits, 2, true, windowSize);
}

int TreeFinder::FindAll(const uint8_t* buf, int32_t pos, uint32_t maxLength, LzMatch* out) {
  int count = 0;
  uint32_t best = 1;
  const uint8_t* cur = buf + pos;
  int32_t lowest = Lowest(pos, maxDistance_);
  if (maxLength >= 2) {
    int32_t c2 = head2_[cur[0] | (cur[1] << 8)];
    if (c2 >= lowest && c2 < pos && pos - c2 <= 256) {
      uint32_t len = MatchLength(buf + c2, cur, maxLength);
      if (len >= 2) {
        uint32_t dist = static_cast<uint32_t>(pos - c2);
        best = std::min(len, LzMaxMatchLength(dist));
        out[count++] = {best, dist};
      }
    }
    int32_t c3 = maxLength >= 3 ? head3_[Hash3(cur)] : -1;
    if (c3 >= lowest && c3 < pos && pos - c3 < 0x2000) {
      uint32_t len = MatchLength(buf + c3, cur, maxLength);
      uint32_t dist = static_cast<uint32_t>(pos - c3);
      len = std::min(len, LzMaxMatchLength(dist));
      if (len > best && len >= 3) {
        best = len;
        out[count++] = {best, dist};
      }
    }
  }
  UpdateSideTables(cur, pos);
  return Walk(buf, pos, maxLength, best, count, out);
}

// The tree walk. The position being added becomes the root of its hash's tree: every candidate
// met on the way is smaller or larger than it (compared over the bytes that follow) and is hung
// on that side, and the walk goes on into the candidate's subtree on the other side. A
// candidate equal over the whole compared length takes the new position's place: its two
// subtrees become the new root's. `smaller` and `larger` point at the links still to be set.
// Matches longer than `best` are appended to out[count..]; with out == nullptr the position is
// only added. Returns the new count.
int TreeFinder::Walk(const uint8_t* buf, int32_t pos, uint32_t maxLength, uint32_t best,
                     int count, LzMatch* out) {
  const uint8_t* cur = buf + pos;
  uint32_t h = Hash4(cur);
  int32_t cand = head_[h];
  head_[h] = pos;
  int32_t* smaller = &prev_[2 * (static_cast<uint32_t>(pos) & chainMask_)];
  int32_t* larger = smaller + 1;
  int32_t available = dataEnd_ - pos;
  if (available <= 0) {
    *smaller = *larger = -1;
    return count;
  }
  uint32_t limit = std::min<uint32_t>(static_cast<uint32_t>(available), kTreeCompare);
  limit = std::min<uint32_t>(limit, static_cast<uint32_t>(config_.niceLength));
  int32_t lowest = Lowest(pos, std::min<uint32_t>(maxDistance_, chainMask_));
  uint32_t lenSmaller = 0, lenLarger = 0;
  int depth = config_.depth;
  for (;;) {
    if (cand < lowest || cand >= pos || depth-- <= 0) {
      *smaller = *larger = -1;
      break;
    }
    const uint8_t* c = buf + cand;
    int32_t* pair = &prev_[2 * (static_cast<uint32_t>(cand) & chainMask_)];
    uint32_t len = std::min(lenSmaller, lenLarger);
    len += MatchLength(c + len, cur + len, limit - len);
    if (out && std::min(len, maxLength) > best) {
      // Measured again from the start: a tree ordered near the end of the data (over fewer
      // bytes) may not share the prefix the walk assumes.
      uint32_t dist = static_cast<uint32_t>(pos - cand);
      uint32_t usable = MatchLength(c, cur, std::min(maxLength, LzMaxMatchLength(dist)));
      if (usable > best && usable >= LzMinMatchLength(dist)) {
        best = usable;
        if (count == 64) count--;
        out[count++] = {best, dist};
      }
    }
    if (len >= limit) {
      *smaller = pair[0];
      *larger = pair[1];
      break;
    }
    if (c[len] < cur[len]) {
      *smaller = cand;
      smaller = &pair[1];
      cand = *smaller;
      lenSmaller = len;
    } else {
      *larger = cand;
      larger = &pair[0];
      cand = *larger;
      lenLarger = len;
    }
  }
  return count;
}

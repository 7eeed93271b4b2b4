#include "encode/match_finder.h"

#include <algorithm>

#include "encode/lz_token.h"

bool MatchFinder::Init(const Config& config, uint32_t windowSize) {
  config_ = config;
  uint32_t chainSize = std::min<uint32_t>(windowSize, 1u << config_.chainBits);
  chainMask_ = chainSize - 1;
  maxDistance_ = windowSize - 1;
  head_.assign(size_t(1) << config_.hashBits, -1);
  prevSize_ = config_.tree ? size_t(2) * chainSize : config_.chains ? chainSize : 0;
  prev_.reset(prevSize_ ? new int32_t[prevSize_] : nullptr);
  head3_.assign(config_.sideTables ? 65536 : 0, -1);
  head2_.assign(config_.sideTables ? 65536 : 0, -1);
  return true;
}

void MatchFinder::Reset() {
  std::fill(head_.begin(), head_.end(), -1);
  std::fill(head3_.begin(), head3_.end(), -1);
  std::fill(head2_.begin(), head2_.end(), -1);
}

void MatchFinder::Rebase(int32_t delta) {
  auto move = [delta](std::vector<int32_t>& v) {
    for (int32_t& p : v) p = (p >= delta) ? p - delta : -1;
  };
  move(head_);
  for (size_t i = 0; i < prevSize_; i++) prev_[i] = (prev_[i] >= delta) ? prev_[i] - delta : -1;
  move(head3_);
  move(head2_);
}

uint32_t MatchFinder::FindLongestInChain(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                                         uint32_t* distance, int depthLimit) {
  if (config_.tree) {
    LzMatch matches[64];
    int count = FindAll(buf, pos, maxLength, matches);
    if (count == 0 || matches[count - 1].length < 3) return 0;
    *distance = matches[count - 1].distance;
    return matches[count - 1].length;
  }
  uint32_t h = Hash4(buf + pos);
  int32_t cand = head_[h];
  if (config_.chains) prev_[pos & chainMask_] = cand;
  head_[h] = pos;
  uint32_t best = 0;
  if (maxLength < 3) return 0;
  int32_t lowest = pos - static_cast<int32_t>(std::min<uint32_t>(maxDistance_, pos));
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
        best = std::min(len, LzMaxMatchLength(dist));
        *distance = dist;
        if (best >= nice) break;
      }
    }
    if (!config_.chains) break;
    int32_t next = prev_[cand & chainMask_];
    // Entries older than the chain reach may have been overwritten by newer positions.
    if (next >= cand || static_cast<uint32_t>(pos - next) > chainMask_) break;
    cand = next;
  }
  return best;
}

int MatchFinder::FindAll(const uint8_t* buf, int32_t pos, uint32_t maxLength, LzMatch* out) {
  int count = 0;
  uint32_t best = 1;
  const uint8_t* cur = buf + pos;
  int32_t lowest = pos - static_cast<int32_t>(std::min<uint32_t>(maxDistance_, pos));
  if (config_.sideTables && maxLength >= 2) {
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
  if (config_.tree) {
    UpdateSideTables(cur, pos);
    return FindAllInTree(buf, pos, maxLength, best, count, out);
  }
  uint32_t h = Hash4(cur);
  int32_t cand = head_[h];
  if (config_.chains) prev_[pos & chainMask_] = cand;
  head_[h] = pos;
  UpdateSideTables(cur, pos);
  if (maxLength < 3) return count;
  int depth = config_.depth;
  uint32_t nice = std::min<uint32_t>(config_.niceLength, maxLength);
  uint32_t head4 = Load32(cur);
  int misses = config_.collisionLimit;
  while (cand >= lowest && cand < pos && depth-- > 0 && best < nice) {
    const uint8_t* c = buf + cand;
    if (Load32(c) != head4) {
      if (--misses < 0) break;
    } else if (c[best] == cur[best]) {
      uint32_t len = MatchLength(c, cur, maxLength);
      uint32_t dist = static_cast<uint32_t>(pos - cand);
      len = std::min(len, LzMaxMatchLength(dist));
      if (len > best && len >= LzMinMatchLength(dist)) {
        best = len;
        if (count == 64) count--;
        out[count++] = {best, dist};
      }
    }
    if (!config_.chains) break;
    int32_t next = prev_[cand & chainMask_];
    // Entries older than the chain reach may have been overwritten by newer positions.
    if (next >= cand || static_cast<uint32_t>(pos - next) > chainMask_) break;
    cand = next;
  }
  return count;
}

// The tree walk. The position being added becomes the root of its hash's tree: every candidate
// met on the way is smaller or larger than it (compared over the bytes that follow) and is hung
// on that side, and the walk goes on into the candidate's subtree on the other side. A
// candidate equal over the whole compared length takes the new position's place: its two
// subtrees become the new root's. `smaller` and `larger` point at the links still to be set.
// With out == nullptr the position is only added.
int MatchFinder::FindAllInTree(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                               uint32_t best, int count, LzMatch* out) {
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
  uint32_t reach = std::min<uint32_t>(maxDistance_, chainMask_);
  int32_t lowest = pos - static_cast<int32_t>(std::min<uint32_t>(reach, static_cast<uint32_t>(pos)));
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

void MatchFinder::InsertInTree(const uint8_t* buf, int32_t pos) {
  UpdateSideTables(buf + pos, pos);
  FindAllInTree(buf, pos, 0, 0, 0, nullptr);
}

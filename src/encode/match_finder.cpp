/*
 * Sizes, empties and shifts the position tables that the match finders share over the sliding
 * history buffer.
 */
#include "encode/match_finder.h"

#include <algorithm>

void MatchFinder::InitTables(int hashBits, int chainBits, int links, bool sideTables,
                             uint32_t windowSize) {
  hashBits_ = hashBits;
  // The link ring never holds more positions than the window; chainMask_ indexes it.
  uint32_t chainSize = std::min<uint32_t>(windowSize, 1u << chainBits);
  chainMask_ = chainSize - 1;
  maxDistance_ = windowSize - 1;
  head_.assign(size_t(1) << hashBits, -1);
  prevSize_ = static_cast<size_t>(links) * chainSize;
  prev_.reset(prevSize_ ? new int32_t[prevSize_] : nullptr);
  head3_.assign(sideTables ? 65536 : 0, -1);
  head2_.assign(sideTables ? 65536 : 0, -1);
}

void MatchFinder::Reset() {
  std::fill(head_.begin(), head_.end(), -1);
  std::fill(head3_.begin(), head3_.end(), -1);
  std::fill(head2_.begin(), head2_.end(), -1);
}

void MatchFinder::Rebase(int32_t delta) {
  // Positions below delta leave the buffer and become -1, the empty mark: delta 4096 turns 5000
  // into 904 and 100 into -1.
  auto move = [delta](int32_t& p) { p = (p >= delta) ? p - delta : -1; };
  for (int32_t& p : head_) move(p);
  for (size_t i = 0; i < prevSize_; i++) move(prev_[i]);
  for (int32_t& p : head3_) move(p);
  for (int32_t& p : head2_) move(p);
}

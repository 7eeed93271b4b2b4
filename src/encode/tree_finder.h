// TreeFinder: the match finder of the optimal parser. Every 4-byte hash heads a binary search
// tree of the earlier positions ordered by the bytes that follow them, newest at the root: a
// search walks down comparing the strings and re-links the tree so that the searched position
// becomes the new root. It finds the longest matches at each distance in far fewer steps than
// a chain, and a long run of one byte costs a few steps instead of a walk over the whole run.
// Side tables remember the last position of every 3-byte and 2-byte prefix for the short
// matches that only pay at small distances.
#pragma once
#include <cstdint>

#include "encode/lz_token.h"
#include "encode/match_finder.h"

class TreeFinder : public MatchFinder {
 public:
  struct Config {
    int hashBits = 16;
    int depth = 1;          // tree nodes visited per search
    int niceLength = 32;    // the trees order positions by at most this many bytes
    int chainBits = 22;     // trees reach back 2^chainBits positions
  };

  // Sets up the tables for a window of windowSize bytes (a power of two).
  void Init(const Config& config, uint32_t windowSize);

  // Where the data in the buffer ends. The trees order positions by the bytes up to there (at
  // most kTreeCompare of them), whatever maxLength a search asks for.
  void SetDataEnd(int32_t end) { dataEnd_ = end; }
  static constexpr uint32_t kTreeCompare = kLzMaxCopy;

  // Adds pos to the tables. buf must be readable 8 bytes past the data end set by SetDataEnd.
  void Insert(const uint8_t* buf, int32_t pos) {
    UpdateSideTables(buf + pos, pos);
    Walk(buf, pos, 0, 0, 0, nullptr);
  }

  // Finds the matches at pos with strictly increasing lengths (2 only at distances up to 256,
  // 3 only below 0x2000) and inserts pos. Returns their count (at most 64).
  int FindAll(const uint8_t* buf, int32_t pos, uint32_t maxLength, LzMatch* out);

 private:
  int Walk(const uint8_t* buf, int32_t pos, uint32_t maxLength, uint32_t best, int count,
           LzMatch* out);
  void UpdateSideTables(const uint8_t* cur, int32_t pos) {
    head3_[Hash3(cur)] = pos;
    head2_[cur[0] | (cur[1] << 8)] = pos;
  }

  Config config_;
  int32_t dataEnd_ = 0;
};

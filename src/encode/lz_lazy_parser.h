// Greedy and lazy parsing for the faster levels: at each position the longest hash-chain match
// competes with the four recent distances; with lazy steps the parser looks one or two bytes
// ahead for a longer match before it commits.
#pragma once
#include <cstdint>
#include <vector>

#include "encode/lz_token.h"
#include "encode/chain_finder.h"

struct LzLazyParams {
  int lazySteps = 0;         // 0 greedy, 1 or 2 positions of look-ahead
  uint32_t niceLength = 32;  // matches this long are taken at once
  uint32_t insertLimit = 0;  // matches longer than this insert only their first positions (0: all)
  uint32_t lazyLength = 258;  // no look-ahead after a match this long
  uint32_t goodLength = 258;  // after a match this long the look-ahead searches a quarter as deep
  int depth = 1;              // the finder's search depth (for the quarter above)
  int recentChecks = 4;       // how many recent distances are tried at each position
  int skipShift = 0;          // greedy only: after 2^skipShift misses in a row, search every
                              // second position, then every third... (0: every position)
};

// Parses buf[pos, end); matches never extend past end. buf must hold valid history before pos
// (distances up to pos) and be readable 16 bytes past end. Appends tokens, updates history.
void LzLazyParse(const LzLazyParams& params, ChainFinder* finder, LzHistory* history,
                 const uint8_t* buf, int32_t pos, int32_t end, std::vector<LzToken>* tokens);

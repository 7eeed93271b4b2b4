// Greedy parsing for the fastest level: one probe of the newest position with the same 4-byte
// hash, the two newest recent distances, and ever longer steps over data without matches.
// Counts the symbols it produces as it goes, so the caller needs no second pass over them.
#pragma once
#include <cstdint>
#include <vector>

#include "encode/lz_block_writer.h"
#include "encode/lz_token.h"
#include "encode/chain_finder.h"

struct LzFastParams {
  uint32_t insertLimit = 8;  // matches longer than this insert only their second position
  int skipShift = 5;         // after 2^skipShift misses in a row, search every second
                             // position, then every third...
};

// Parses buf[pos, end) as LzLazyParse does (same buffer rules) with a finder without chains.
// Appends tokens, updates history and adds the tokens' symbols to *stats as
// LzBlockWriter::CountApprox counts them (without the end-of-block symbol).
void LzFastParse(const LzFastParams& params, ChainFinder* finder, LzHistory* history,
                 const uint8_t* buf, int32_t pos, int32_t end, std::vector<LzToken>* tokens,
                 LzStats* stats);

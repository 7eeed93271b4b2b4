// Checks a parser's tokens against the data they code, as the decoder would replay them: every
// copy must repeat bytes that lie before it in the window, and every token must be one the
// block writer can code from the history before it. The checking build of the encoder
// (KIV_CHECKED_ENCODER) runs it on every parsed segment, so that a parser fault shows at the
// token that carries it instead of as a checksum failure after decoding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/lz_token.h"

struct LzTokenFault {
  size_t token = 0;        // index of the first bad token
  int32_t position = 0;    // buffer position it starts at
  const char* what = "";   // the rule it breaks
};

// Replays tokens[0, count) from buffer position `pos` with `history` (the history before the
// first token) against buf; `maxDistance` is the farthest a copy may reach. Returns false and
// fills *fault at the first token that breaks a rule.
bool LzCheckTokens(const uint8_t* buf, int32_t pos, LzHistory history, uint32_t maxDistance,
                   const LzToken* tokens, size_t count, LzTokenFault* fault);

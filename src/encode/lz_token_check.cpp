/*
 * Replays a parser's tokens over the buffer as the decoder would, carrying the recent-distance
 * history and the position, and stops at the first token that breaks a coding rule or claims bytes
 * the data does not hold. Each token is first checked by its kind, then every non-literal is
 * checked against the window and the bytes it repeats; only a token that passes both updates the
 * history and advances the position.
 */
#include "encode/lz_token_check.h"

using namespace LzFormat;

bool LzCheckTokens(const uint8_t* buf, int32_t pos, LzHistory history, uint32_t maxDistance,
                   const LzToken* tokens, size_t count, LzTokenFault* fault) {
  // Records the token index, its start position and the rule text, and returns false, so each
  // check ends the replay in one statement.
  auto fail = [&](size_t i, const char* what) {
    fault->token = i;
    fault->position = pos;
    fault->what = what;
    return false;
  };
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    uint32_t d = t.value;
    switch (t.kind) {
      case LzTokenKind::Filter:
        continue;  // placed by the encoder, not the parser; covers no bytes
      case LzTokenKind::Literal:
        if (t.length != 1) return fail(i, "literal of a length other than 1");
        if (t.value != buf[pos]) return fail(i, "literal of another byte");
        break;
      case LzTokenKind::RepeatLast:
        if (d != history.recent[0] || t.length != history.lastLength || t.length < 2)
          return fail(i, "last match again with another distance or length");
        break;
      case LzTokenKind::Repeat:
        if (t.index > 3 || d != history.recent[t.index])
          return fail(i, "recent distance not in the history");
        if (t.length < 2 || t.length > kLzMaxRepeatLength)
          return fail(i, "recent-distance copy of a length the format cannot code");
        break;
      case LzTokenKind::Short:
        if (t.length != 2 || d == 0 || d > 256) return fail(i, "short match out of its range");
        break;
      case LzTokenKind::Match:
        if (d == 0 || t.length < LzMinMatchLength(d) || t.length > LzMaxMatchLength(d))
          return fail(i, "match of a length its distance cannot code");
        break;
      default:
        return fail(i, "unknown token kind");
    }
    if (t.kind != LzTokenKind::Literal) {
      // A copy at distance d reads from pos - d, so a distance above pos reaches before the
      // buffer: at pos 10, distance 11 fails.
      if (d == 0 || d > maxDistance || d > static_cast<uint32_t>(pos))
        return fail(i, "copy from before the window");
      if (t.length > kLzMaxCopy) return fail(i, "copy longer than the encoder may write");
      // Comparing byte by byte accepts overlapping copies as the decoder makes them: with d = 1
      // and length 5, each byte must equal the one before it.
      for (uint32_t k = 0; k < t.length; k++) {
        if (buf[pos + static_cast<int32_t>(k)] != buf[pos + static_cast<int32_t>(k) - static_cast<int32_t>(d)])
          return fail(i, "copy of other bytes than the data holds");
      }
    }
    // The history moves only after the checks, so the next token's Repeat or RepeatLast is judged
    // against the decoder's state after this one.
    history.Apply(t);
    pos += t.length;
  }
  return true;
}

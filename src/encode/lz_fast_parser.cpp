#include "encode/lz_fast_parser.h"

#include <algorithm>

void LzFastParse(const LzFastParams& params, ChainFinder* finder, LzHistory* history,
                 const uint8_t* buf, int32_t pos, int32_t end, std::vector<LzToken>* tokens,
                 LzStats* stats) {
  uint32_t misses = 0;
  const uint32_t skipShift = static_cast<uint32_t>(params.skipShift);
  while (pos < end) {
    uint32_t maxLength = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(end - pos));
    const uint8_t* cur = buf + pos;
    // The two newest recent distances first: they cost a few bits instead of a distance.
    uint32_t repLength = 0, repDistance = 0;
    for (int k = 0; k < 2; k++) {
      uint32_t d = history->recent[k];
      if (d - 1 >= static_cast<uint32_t>(pos) || cur[-static_cast<int32_t>(d)] != cur[0]) continue;
      uint32_t limit = std::min(maxLength, (k == 0 && history->lastLength > kLzMaxRepeatLength)
                                               ? kLzMaxCopy
                                               : kLzMaxRepeatLength);
      uint32_t len = LzRecentLength(*history, k, MatchFinder::MatchLength(cur - d, cur, limit));
      if (len > repLength) {
        repLength = len;
        repDistance = d;
      }
    }
    uint32_t distance = 0;
    uint32_t length = finder->FindLongest(buf, pos, maxLength, &distance);
    if (repLength >= 2) {
      // Same weighing as the lazy parser: 8 bits a byte, about 2 bits for a recent distance,
      // bit length + 4 for a new one.
      int repScore = static_cast<int>(repLength) * 8 - 2;
      int matchScore = static_cast<int>(length) * 8 - (32 - __builtin_clz(distance | 1) + 4);
      if (length == 0 || repScore >= matchScore) {
        length = repLength;
        distance = repDistance;
      }
    }
    LzToken token;
    if (length >= 2 && history->MakeToken(length, distance, &token)) {
      tokens->push_back(token);
      LzBlockWriter::CountApproxToken(token, stats);
      history->Apply(token);
      int32_t stop = pos + static_cast<int32_t>(length);
      int32_t insertEnd = length <= params.insertLimit ? stop : pos + 2;
      for (int32_t p = pos + 1; p < insertEnd; p++) finder->Insert(buf, p);
      pos = stop;
      misses = 0;
      continue;
    }
    // Data without matches: look less often the longer nothing is found.
    int32_t run = 1 + static_cast<int32_t>(misses++ >> skipShift);
    int32_t stop = std::min(end, pos + run);
    for (; pos < stop; pos++) {
      tokens->push_back({buf[pos], 1, LzTokenKind::Literal, 0});
      stats->literal[buf[pos]]++;
    }
  }
}

#include "encode/lz_lazy_parser.h"

#include <algorithm>

namespace {

struct Candidate {
  uint32_t length = 0;
  uint32_t distance = 0;
  bool repeat = false;
};

// Rough cost of a match's distance in bits, to weigh a longer far match against a shorter
// near one.
int DistanceBits(uint32_t distance, bool repeat) {
  if (repeat) return 2;
  if (distance == 0) return 0;  // no match was found
  return 32 - __builtin_clz(distance) + 4;
}

// Best candidate at pos: longest recent-distance match versus the longest chain match.
Candidate Best(ChainFinder* finder, const LzHistory& history, const uint8_t* buf, int32_t pos,
               uint32_t maxLength, int recentChecks, int depth = 0) {
  Candidate rep;
  for (int k = 0; k < recentChecks; k++) {
    uint32_t d = history.recent[k];
    if (d == 0 || d > static_cast<uint32_t>(pos) || buf[pos - d] != buf[pos]) continue;
    uint32_t limit = std::min(maxLength, (k == 0 && history.lastLength > kLzMaxRepeatLength)
                                             ? kLzMaxCopy
                                             : kLzMaxRepeatLength);
    uint32_t len = LzRecentLength(history, k, MatchFinder::MatchLength(buf + pos - d, buf + pos, limit));
    if (len > rep.length) {
      rep.length = len;
      rep.distance = d;
    }
  }
  rep.repeat = true;
  Candidate match;
  uint32_t dist = 0;
  match.length = finder->FindLongest(buf, pos, maxLength, &dist, depth);
  match.distance = dist;
  if (rep.length >= 2) {
    // A recent distance costs a few bits instead of a whole distance.
    int repScore = static_cast<int>(rep.length) * 8 - DistanceBits(rep.distance, true);
    int matchScore = static_cast<int>(match.length) * 8 - DistanceBits(match.distance, false);
    if (match.length == 0 || repScore >= matchScore) return rep;
  }
  return match;
}

int Score(const Candidate& c) {
  return static_cast<int>(c.length) * 8 - DistanceBits(c.distance, c.repeat);
}

}  // namespace

void LzLazyParse(const LzLazyParams& params, ChainFinder* finder, LzHistory* history,
                 const uint8_t* buf, int32_t pos, int32_t end, std::vector<LzToken>* tokens) {
  Candidate next;
  bool haveNext = false;
  uint32_t misses = 0;
  while (pos < end) {
    uint32_t maxLength = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(end - pos));
    Candidate cur = haveNext ? next : Best(finder, *history, buf, pos, maxLength, params.recentChecks);
    haveNext = false;
    LzToken token;
    if (cur.length >= 2 && history->MakeToken(cur.length, cur.distance, &token)) {
      // Look ahead: a clearly better match one byte later wins over this one.
      if (params.lazySteps > 0 && cur.length < params.lazyLength && pos + 1 < end) {
        uint32_t nextMax = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(end - pos - 1));
        int depth = cur.length >= params.goodLength ? std::max(1, params.depth / 4) : 0;
        next = Best(finder, *history, buf, pos + 1, nextMax, params.recentChecks, depth);
        LzToken probe;
        if (next.length >= 2 && Score(next) > Score(cur) + 4 &&
            history->MakeToken(next.length, next.distance, &probe)) {
          LzToken lit{buf[pos], 1, LzTokenKind::Literal, 0};
          tokens->push_back(lit);
          pos++;
          haveNext = true;
          continue;
        }
        // pos + 1 is in the tables now; the match covers it.
        tokens->push_back(token);
        history->Apply(token);
        int32_t stop = pos + static_cast<int32_t>(cur.length);
        bool insertAll = params.insertLimit == 0 || cur.length <= params.insertLimit;
        int32_t insertEnd = insertAll ? stop : std::min(stop, pos + 4);
        for (int32_t p = pos + 2; p < insertEnd; p++) finder->Insert(buf, p);
        pos = stop;
        misses = 0;
        continue;
      }
      tokens->push_back(token);
      history->Apply(token);
      int32_t stop = pos + static_cast<int32_t>(cur.length);
      bool insertAll = params.insertLimit == 0 || cur.length <= params.insertLimit;
      int32_t insertEnd = insertAll ? stop : std::min(stop, pos + 2);
      for (int32_t p = pos + 1; p < insertEnd; p++) finder->Insert(buf, p);
      pos = stop;
      misses = 0;
      continue;
    }
    LzToken lit{buf[pos], 1, LzTokenKind::Literal, 0};
    tokens->push_back(lit);
    pos++;
    if (params.skipShift > 0 && params.lazySteps == 0) {
      // Data without matches: look less often the longer nothing is found.
      int32_t skip = (misses++ >> params.skipShift);
      for (; skip > 0 && pos < end; skip--, pos++) {
        tokens->push_back({buf[pos], 1, LzTokenKind::Literal, 0});
      }
    }
  }
}

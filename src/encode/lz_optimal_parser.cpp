#include "encode/lz_optimal_parser.h"

#include <algorithm>

using namespace LzFormat;

namespace {
constexpr int32_t kJumpInserts = 32;
}  // namespace

void LzOptimalParser::Learn(const LzToken* tokens, size_t count) {
  LzStats stats;
  stats.Clear();
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    switch (t.kind) {
      case LzTokenKind::Literal:
        stats.literal[t.value]++;
        break;
      case LzTokenKind::RepeatLast:
        stats.literal[SymbolRepeatLastMatch]++;
        break;
      case LzTokenKind::Short:
        stats.literal[SymbolShortMatchFirst + LzShortSlot(t.value - 1)]++;
        break;
      case LzTokenKind::Repeat:
        stats.literal[SymbolRepeatDistanceFirst + t.index]++;
        stats.repeatLength[LzLengthSlot(t.length - RepeatLengthBias)]++;
        break;
      case LzTokenKind::Match: {
        uint32_t x = t.value - 1;
        int slot = LzDistanceSlot(x);
        stats.literal[SymbolMatchFirst + LzLengthSlot(t.length - LzMinMatchLength(t.value))]++;
        stats.distance[slot]++;
        if (slot > LastPlainDistanceSlot) stats.lowDistance[(x - DistanceBase[slot]) & 15]++;
        break;
      }
      default:
        break;
    }
  }
  prices_.Add(stats);
  sinceUpdate_ += static_cast<uint32_t>(count);
  if (sinceUpdate_ >= 2048) {
    prices_.Update();
    sinceUpdate_ = 0;
  }
}

void LzOptimalParser::Commit(int32_t last, LzHistory* history, std::vector<LzToken>* tokens) {
  path_.clear();
  for (int32_t j = last; j > 0; j = nodes_[j].from) path_.push_back(nodes_[j].token);
  size_t first = tokens->size();
  for (size_t k = path_.size(); k-- > 0;) {
    tokens->push_back(path_[k]);
    history->Apply(path_[k]);
  }
  Learn(tokens->data() + first, tokens->size() - first);
}

void LzOptimalParser::Parse(MatchFinder* finder, LzHistory* history, const uint8_t* buf,
                            int32_t pos, int32_t end, std::vector<LzToken>* tokens) {
  nodes_.resize(kWindow + 1);
  LzMatch matches[64];
  while (pos < end) {
    int32_t n = std::min<int32_t>(kWindow, end - pos);
    // Nodes are cleared as the paths reach them: a long match early in the window ends it
    // after a few steps.
    int32_t reached = 0;
    nodes_[0].cost = 0;
    nodes_[0].from = -1;
    nodes_[0].history = *history;
    int32_t i = 0;
    bool jumped = false;
    for (; i < n; i++) {
      Node& node = nodes_[i];
      int32_t p = pos + i;
      uint32_t maxLength = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(n - i));
      int count = finder->FindAll(buf, p, maxLength, matches);
      const LzHistory& h = node.history;
      // Recent distances.
      uint32_t repLengths[4] = {};
      uint32_t bestRep = 0;
      int bestRepIndex = 0;
      for (int k = 0; k < 4; k++) {
        uint32_t d = h.recent[k];
        if (d == 0 || d > static_cast<uint32_t>(p)) continue;
        bool dup = false;
        for (int q = 0; q < k; q++) dup |= h.recent[q] == d;
        if (dup) continue;
        repLengths[k] = MatchFinder::MatchLength(buf + p - d, buf + p, maxLength);
        if (repLengths[k] > bestRep) {
          bestRep = repLengths[k];
          bestRepIndex = k;
        }
      }
      uint32_t longest = count ? matches[count - 1].length : 0;
      if (bestRep >= niceLength_ || longest >= niceLength_) {
        // A long match: take it without weighing the alternatives.
        Commit(i, history, tokens);
        uint32_t len, dist;
        if (bestRep + 1 >= longest) {
          len = bestRep;
          dist = h.recent[bestRepIndex];
        } else {
          len = longest;
          dist = matches[count - 1].distance;
        }
        LzToken t;
        while (!history->MakeToken(len, dist, &t)) len--;  // ends at a recent-distance length
        tokens->push_back(t);
        history->Apply(t);
        Learn(&t, 1);
        // Inside a long match only its edges go into the finder: the bytes between repeat
        // earlier ones, which later searches find instead. A long run of one byte (or of any
        // pattern) then costs a few steps per copy instead of one per byte.
        int32_t stop = p + static_cast<int32_t>(len);
        int32_t headEnd = std::min(stop, p + 1 + kJumpInserts);
        for (int32_t q = p + 1; q < headEnd; q++) finder->Insert(buf, q);
        for (int32_t q = std::max(headEnd, stop - kJumpInserts); q < stop; q++) finder->Insert(buf, q);
        pos = p + static_cast<int32_t>(len);
        jumped = true;
        break;
      }
      auto relax = [&](int32_t j, uint32_t cost, const LzToken& t) {
        for (; reached < j; reached++) nodes_[reached + 1].cost = UINT32_MAX;
        if (cost < nodes_[j].cost) {
          Node& to = nodes_[j];
          to.cost = cost;
          to.from = i;
          to.token = t;
          to.history = h;
          to.history.Apply(t);
        }
      };
      LzToken lit{buf[p], 1, LzTokenKind::Literal, 0};
      relax(i + 1, node.cost + prices_.Literal(buf[p]), lit);
      for (int k = 0; k < 4; k++) {
        for (uint32_t l = 2; l <= repLengths[k]; l++) {
          LzToken t;
          if (!h.MakeToken(l, h.recent[k], &t)) continue;
          relax(i + static_cast<int32_t>(l), node.cost + prices_.Token(t), t);
        }
      }
      uint32_t done = 1;
      for (int m = 0; m < count; m++) {
        uint32_t d = matches[m].distance;
        uint32_t from = std::max(done + 1, matches[m].length == 2 ? 2u : LzMinMatchLength(d));
        for (uint32_t l = from; l <= matches[m].length; l++) {
          LzToken t;
          if (!h.MakeToken(l, d, &t)) continue;
          relax(i + static_cast<int32_t>(l), node.cost + prices_.Token(t), t);
        }
        done = matches[m].length;
      }
    }
    if (!jumped) {
      Commit(n, history, tokens);
      pos += n;
    }
  }
}

#include "encode/lz_optimal_parser.h"

#include <algorithm>
#include <cstring>

using namespace LzFormat;

namespace {

constexpr int32_t kJumpInserts = 32;

// Bits of the tokens under a Huffman code built for them (plus `context`'s, which share it).
uint64_t CodedBits(const std::vector<LzToken>& tokens, const LzStats* context, LzStats* stats,
                   uint8_t* lengths) {
  LzBlockWriter::CountApprox(tokens.data(), tokens.size(), stats);
  if (context) stats->Add(*context);
  LzBlockWriter::BuildLengths(*stats, lengths);
  return LzBlockWriter::SymbolBits(*stats, lengths);
}

}  // namespace

void LzOptimalParser::Collect(MatchFinder* finder, const uint8_t* buf, int32_t pos,
                              int32_t end) {
  size_t n = static_cast<size_t>(end - pos);
  matches_.clear();
  first_.assign(n + 1, 0);
  forced_.assign(n + 1, 0);
  LzMatch found[64];
  int32_t p = pos;
  while (p < end) {
    size_t i = static_cast<size_t>(p - pos);
    first_[i] = static_cast<uint32_t>(matches_.size());
    uint32_t maxLength = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(end - p));
    int count = finder->FindAll(buf, p, maxLength, found);
    matches_.insert(matches_.end(), found, found + count);
    if (count == 0 || found[count - 1].length < niceLength_) {
      p++;
      continue;
    }
    // A long match: taken without weighing the alternatives. Inside it only its edges go into
    // the finder: the bytes between repeat earlier ones, which later searches find instead. A
    // long run of one byte (or of any pattern) then costs a few steps per copy instead of one
    // per byte.
    forced_[i] = 1;
    int32_t stop = p + static_cast<int32_t>(found[count - 1].length);
    int32_t headEnd = std::min(stop, p + 1 + kJumpInserts);
    for (int32_t q = p + 1; q < headEnd; q++) finder->Insert(buf, q);
    for (int32_t q = std::max(headEnd, stop - kJumpInserts); q < stop; q++) finder->Insert(buf, q);
    for (int32_t q = p + 1; q < stop; q++) first_[static_cast<size_t>(q - pos)] = static_cast<uint32_t>(matches_.size());
    p = stop;
  }
  first_[n] = static_cast<uint32_t>(matches_.size());
}

void LzOptimalParser::Commit(int32_t last, std::vector<LzToken>* out) {
  path_.clear();
  for (int32_t j = last; j > 0; j = nodes_[j].from) {
    path_.push_back(nodes_[j].token);
    if (nodes_[j].triple) {
      path_.push_back(nodes_[j].lead[1]);
      path_.push_back(nodes_[j].lead[0]);
    }
  }
  for (size_t k = path_.size(); k-- > 0;) out->push_back(path_[k]);
}

void LzOptimalParser::ParseOnce(const LzPriceModel& prices, LzHistory history,
                                const uint8_t* buf, int32_t pos, int32_t end,
                                std::vector<LzToken>* out) {
  out->clear();
  const int32_t start = pos;
  while (pos < end) {
    int32_t n = end - pos;
    // Nodes are cleared as the paths reach them: a long match early on ends the run after a
    // few steps.
    int32_t reached = 0;
    nodes_[0].cost = 0;
    nodes_[0].from = -1;
    nodes_[0].history = history;
    int32_t i = 0;
    bool jumped = false;
    for (; i < n; i++) {
      Node& node = nodes_[i];
      int32_t p = pos + i;
      size_t at = static_cast<size_t>(p - start);
      uint32_t maxLength = std::min<uint32_t>(kLzMaxCopy, static_cast<uint32_t>(n - i));
      const LzMatch* matches = matches_.data() + first_[at];
      int count = static_cast<int>(first_[at + 1] - first_[at]);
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
      if (forced_[at] || bestRep >= niceLength_) {
        // A long match: take it without weighing the alternatives.
        Commit(i, out);
        history = h;
        uint32_t len, dist;
        if (bestRep + 1 >= longest) {
          len = bestRep;
          dist = h.recent[bestRepIndex];
        } else {
          len = longest;
          dist = matches[count - 1].distance;
        }
        LzToken t;
        while (!history.MakeToken(len, dist, &t)) len--;  // ends at a recent-distance length
        out->push_back(t);
        history.Apply(t);
        pos = p + static_cast<int32_t>(len);
        // Past a forced match the search resumes at its end (Collect skipped its inside).
        if (forced_[at] && len < longest) {
          // A shorter recent-distance copy was cheaper to code: cover the rest with the match.
          int32_t stop = p + static_cast<int32_t>(longest);
          while (pos < stop) {
            uint32_t rest = static_cast<uint32_t>(stop - pos);
            uint32_t d = matches[count - 1].distance;
            if (!history.MakeToken(rest, d, &t)) {
              LzToken lit{buf[pos], 1, LzTokenKind::Literal, 0};
              t = lit;
            }
            out->push_back(t);
            history.Apply(t);
            pos += t.length;
          }
        }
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
          to.triple = false;
        }
      };
      // A copy of `l` bytes at distance d, a literal, then d again: the parse would find
      // the last step only if the copy's path were the cheapest to its end, which the literal
      // after it often hides.
      auto triple = [&](const LzToken& first, uint32_t firstCost) {
        int32_t j = i + static_cast<int32_t>(first.length);
        if (j + 3 > n) return;
        uint32_t d = first.value;
        int32_t q = pos + j + 1;
        uint32_t limit = std::min<uint32_t>(kLzMaxRepeatLength, static_cast<uint32_t>(n - j - 1));
        uint32_t l2 = MatchFinder::MatchLength(buf + q - d, buf + q, limit);
        if (l2 < 2) return;
        LzHistory after = h;
        after.Apply(first);
        LzToken lit2{buf[pos + j], 1, LzTokenKind::Literal, 0};
        LzToken rep;
        if (!after.MakeToken(l2, d, &rep)) return;
        int32_t to = j + 1 + static_cast<int32_t>(l2);
        uint32_t cost = node.cost + firstCost + prices.Literal(buf[pos + j]) + prices.Token(rep);
        for (; reached < to; reached++) nodes_[reached + 1].cost = UINT32_MAX;
        if (cost < nodes_[to].cost) {
          Node& t = nodes_[to];
          t.cost = cost;
          t.from = i;
          t.token = rep;
          t.triple = true;
          t.lead[0] = first;
          t.lead[1] = lit2;
          t.history = after;
          t.history.Apply(rep);
        }
      };
      LzToken lit{buf[p], 1, LzTokenKind::Literal, 0};
      relax(i + 1, node.cost + prices.Literal(buf[p]), lit);
      for (int k = 0; k < 4; k++) {
        LzToken t, good;
        bool any = false;
        for (uint32_t l = 2; l <= repLengths[k]; l++) {
          if (!h.MakeToken(l, h.recent[k], &t)) continue;
          relax(i + static_cast<int32_t>(l), node.cost + prices.Token(t), t);
          good = t;
          any = true;
        }
        if (any) triple(good, prices.Token(good));
      }
      uint32_t done = 1;
      for (int m = 0; m < count; m++) {
        uint32_t d = matches[m].distance;
        uint32_t top = std::min(matches[m].length, maxLength);
        uint32_t from = std::max(done + 1, matches[m].length == 2 ? 2u : LzMinMatchLength(d));
        LzToken t, good;
        bool any = false;
        for (uint32_t l = from; l <= top; l++) {
          if (!h.MakeToken(l, d, &t)) continue;
          relax(i + static_cast<int32_t>(l), node.cost + prices.Token(t), t);
          good = t;
          any = true;
        }
        if (any) triple(good, prices.Token(good));
        done = matches[m].length;
      }
    }
    if (!jumped) {
      Commit(n, out);
      history = nodes_[n].history;
      pos += n;
    }
  }
}

void LzOptimalParser::Parse(MatchFinder* finder, LzHistory* history, const uint8_t* buf,
                            int32_t pos, int32_t end, std::vector<LzToken>* tokens,
                            const LzStats* context) {
  if (pos >= end) return;
  Collect(finder, buf, pos, end);
  nodes_.resize(static_cast<size_t>(end - pos) + 1);
  LzStats stats;
  uint8_t lengths[TableLengthsTotal];
  ParseOnce(prices_, *history, buf, pos, end, &trial_[0]);
  uint64_t bestBits = CodedBits(trial_[0], context, &stats, lengths);
  int best = 0;
  LzPriceModel code;
  for (int pass = 1; pass < passes_; pass++) {
    code.SetFromCode(stats, lengths);
    int slot = best ^ 1;
    ParseOnce(code, *history, buf, pos, end, &trial_[slot]);
    LzStats next;
    uint8_t nextLengths[TableLengthsTotal];
    uint64_t bits = CodedBits(trial_[slot], context, &next, nextLengths);
    if (bits >= bestBits) break;
    bestBits = bits;
    best = slot;
    stats = next;
    memcpy(lengths, nextLengths, sizeof(lengths));
  }
  const std::vector<LzToken>& chosen = trial_[best];
  for (const LzToken& t : chosen) history->Apply(t);
  tokens->insert(tokens->end(), chosen.begin(), chosen.end());
  // The decayed statistics learn what was chosen.
  LzStats learned;
  LzBlockWriter::CountApprox(chosen.data(), chosen.size(), &learned);
  learned.literal[SymbolEndOfBlock]--;
  prices_.Add(learned);
  prices_.Update();
}

#include "encode/lz_optimal_parser.h"

#include <algorithm>
#include <cstring>

using namespace LzFormat;

namespace {

constexpr int32_t kJumpInserts = 32;

// Bits of the tokens under a Huffman code built for them.
uint64_t CodedBits(const std::vector<LzToken>& tokens, LzStats* stats, uint8_t* lengths) {
  LzBlockWriter::CountApprox(tokens.data(), tokens.size(), stats);
  LzBlockWriter::BuildLengths(*stats, lengths);
  return LzBlockWriter::SymbolBits(*stats, lengths);
}

}  // namespace

void LzOptimalParser::Collect(TreeFinder* finder, const uint8_t* buf, int32_t pos,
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
    for (int k = nodes_[j].leadCount; k-- > 0;) path_.push_back(nodes_[j].lead[k]);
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
      // Reaching node j by `token` (after the `leads` tokens in `lead`) from node i, where the
      // history was `before`.
      auto reach = [&](int32_t j, uint32_t cost, const LzHistory& before, const LzToken& token,
                       int leads, const LzToken* lead) {
        for (; reached < j; reached++) nodes_[reached + 1].cost = UINT32_MAX;
        if (cost < nodes_[j].cost) {
          Node& to = nodes_[j];
          to.cost = cost;
          to.from = i;
          to.token = token;
          to.history = before;
          to.history.Apply(token);
          to.leadCount = static_cast<uint8_t>(leads);
          for (int k = 0; k < leads; k++) to.lead[k] = lead[k];
        }
      };
      auto relax = [&](int32_t j, uint32_t cost, const LzToken& t) {
        reach(j, cost, h, t, 0, nullptr);
      };
      // The longest copy at a recent distance from absolute position q after `before`
      // (at most to the end of the run), as a token; false if shorter than 2.
      auto recentCopy = [&](int32_t q, const LzHistory& before, uint32_t d, LzToken* token) {
        if (d == 0 || d > static_cast<uint32_t>(q) || q + 2 > pos + n) return false;
        uint32_t limit = std::min<uint32_t>(kLzMaxRepeatLength, static_cast<uint32_t>(pos + n - q));
        uint32_t l = MatchFinder::MatchLength(buf + q - d, buf + q, limit);
        return l >= 2 && before.MakeToken(l, d, token);
      };
      // A copy, a literal, then the copy's distance again: the parse would find the last step
      // only if the copy's path were the cheapest to its end, which the literal after it often
      // hides.
      auto triple = [&](const LzToken& first, uint32_t firstCost) {
        int32_t j = p + static_cast<int32_t>(first.length);  // the literal
        LzHistory after = h;
        after.Apply(first);
        LzToken steps[2] = {first, {buf[j], 1, LzTokenKind::Literal, 0}};
        LzToken rep;
        if (!recentCopy(j + 1, after, first.value, &rep)) return;
        uint32_t cost = node.cost + firstCost + prices.Literal(buf[j]) + prices.Token(rep);
        reach(j + 1 - pos + static_cast<int32_t>(rep.length), cost, after, rep, 2, steps);
      };
      LzToken lit{buf[p], 1, LzTokenKind::Literal, 0};
      uint32_t litCost = node.cost + prices.Literal(buf[p]);
      relax(i + 1, litCost, lit);
      // A literal, then a recent distance of this path: the path to the next position may
      // have come another way and lost it.
      for (int k = 0; k < 4; k++) {
        LzToken rep;
        if (!recentCopy(p + 1, h, h.recent[k], &rep)) continue;
        reach(i + 1 + static_cast<int32_t>(rep.length), litCost + prices.Token(rep), h, rep, 1,
              &lit);
      }
      for (int k = 0; k < 4; k++) {
        uint32_t d = h.recent[k];
        uint32_t top = std::min(repLengths[k], kLzMaxRepeatLength);
        if (top < 2) continue;
        for (uint32_t l = 2; l <= top; l++) {
          LzToken t{d, static_cast<uint16_t>(l), LzTokenKind::Repeat, static_cast<uint8_t>(k)};
          if (k == 0 && l == h.lastLength) {
            t.kind = LzTokenKind::RepeatLast;
            relax(i + static_cast<int32_t>(l), node.cost + prices.Token(t), t);
          } else {
            relax(i + static_cast<int32_t>(l), node.cost + prices.Repeat(k, l), t);
          }
        }
        LzToken last;
        h.MakeToken(top, d, &last);
        triple(last, prices.Token(last));
      }
      uint32_t done = 1;
      for (int m = 0; m < count; m++) {
        uint32_t d = matches[m].distance;
        uint32_t top = std::min(matches[m].length, maxLength);
        uint32_t from = std::max(done + 1, matches[m].length == 2 ? 2u : LzMinMatchLength(d));
        done = matches[m].length;
        bool recent = d == h.recent[0] || d == h.recent[1] || d == h.recent[2] || d == h.recent[3];
        if (recent || from < LzMinMatchLength(d)) {
          // Coded as a recent distance or a short match: the general way.
          LzToken t, good;
          bool any = false;
          for (uint32_t l = from; l <= top; l++) {
            if (!h.MakeToken(l, d, &t)) continue;
            relax(i + static_cast<int32_t>(l), node.cost + prices.Token(t), t);
            good = t;
            any = true;
          }
          if (any) triple(good, prices.Token(good));
          continue;
        }
        if (from > top) continue;
        uint32_t base = node.cost + prices.Distance(d);
        for (uint32_t l = from; l <= top; l++) {
          LzToken t{d, static_cast<uint16_t>(l), LzTokenKind::Match, 0};
          relax(i + static_cast<int32_t>(l), base + prices.MatchLength(l, d), t);
        }
        LzToken last{d, static_cast<uint16_t>(top), LzTokenKind::Match, 0};
        triple(last, prices.Token(last));
      }
    }
    if (!jumped) {
      Commit(n, out);
      history = nodes_[n].history;
      pos += n;
    }
  }
}

void LzOptimalParser::Parse(TreeFinder* finder, LzHistory* history, const uint8_t* buf,
                            int32_t pos, int32_t end, std::vector<LzToken>* tokens) {
  if (pos >= end) return;
  Collect(finder, buf, pos, end);
  nodes_.resize(static_cast<size_t>(end - pos) + 1);
  LzStats stats;
  uint8_t lengths[TableLengthsTotal];
  // The first parse: with the code the previous run ended with, else with the decayed
  // statistics (start of a stream).
  if (havePrevious_) {
    LzPriceModel prev;
    prev.SetFromCode(previous_, previousLengths_);
    ParseOnce(prev, *history, buf, pos, end, &trial_[0]);
  } else {
    ParseOnce(prices_, *history, buf, pos, end, &trial_[0]);
  }
  uint64_t bestBits = CodedBits(trial_[0], &stats, lengths);
  int best = 0;
  LzPriceModel code;
  for (int pass = 1; pass < passes_; pass++) {
    code.SetFromCode(stats, lengths);
    int slot = best ^ 1;
    ParseOnce(code, *history, buf, pos, end, &trial_[slot]);
    LzStats next;
    uint8_t nextLengths[TableLengthsTotal];
    uint64_t bits = CodedBits(trial_[slot], &next, nextLengths);
    if (bits >= bestBits) break;
    bestBits = bits;
    best = slot;
    stats = next;
    memcpy(lengths, nextLengths, sizeof(lengths));
  }
  const std::vector<LzToken>& chosen = trial_[best];
  previous_ = stats;
  memcpy(previousLengths_, lengths, sizeof(lengths));
  havePrevious_ = true;
  for (const LzToken& t : chosen) history->Apply(t);
  tokens->insert(tokens->end(), chosen.begin(), chosen.end());
  // The decayed statistics learn what was chosen.
  LzStats learned;
  LzBlockWriter::CountApprox(chosen.data(), chosen.size(), &learned);
  learned.literal[SymbolEndOfBlock]--;
  prices_.Add(learned);
  prices_.Update();
}

// LzOptimalParser: the parse of the strongest level. For a run of positions (one segment of
// the encoder) it first collects the matches the finder has at every position, then finds the
// cheapest path through literals, matches of every usable length, the recent distances, short
// matches and the last match again, with the recent-distance history carried along each path.
//
// The first pass prices tokens with the code the previous run's tokens got (at the start of a
// stream: LzPriceModel's decayed statistics). The next pass prices them with the code lengths
// a Huffman code built from the first pass's tokens would give, which is what the decoder
// will see; the parse that is cheaper under its own code is kept. (A third pass gains less
// than 0.1% for half as much time again.) Besides single tokens, a step may be
// a copy, a literal and the copy's distance again, or a literal and a recent distance.
#pragma once
#include <cstdint>
#include <vector>

#include "encode/lz_block_writer.h"
#include "encode/lz_price_model.h"
#include "encode/lz_token.h"
#include "encode/tree_finder.h"

class LzOptimalParser {
 public:
  explicit LzOptimalParser(uint32_t niceLength = 128, int passes = 2)
      : niceLength_(niceLength), passes_(passes) {}
  void Reset() {
    prices_.Reset();
    havePrevious_ = false;
  }

  // Parses buf[pos, end) like LzLazyParse (same buffer rules); appends tokens, updates history.
  void Parse(TreeFinder* finder, LzHistory* history, const uint8_t* buf, int32_t pos,
             int32_t end, std::vector<LzToken>* tokens);

 private:
  struct Node {
    uint32_t cost;
    int32_t from;
    LzToken token;
    LzHistory history;
    // A node reached by several tokens in one step (a copy, a literal and the copy's distance
    // again; a literal and a recent distance): the ones before `token`, in order.
    uint8_t leadCount;
    LzToken lead[2];
  };

  // Finds the matches at every position of [pos, end) that the parse may start a token at.
  void Collect(TreeFinder* finder, const uint8_t* buf, int32_t pos, int32_t end);
  // One parse of [pos, end) from `history` with `prices`; replaces *out.
  void ParseOnce(const LzPriceModel& prices, LzHistory history, const uint8_t* buf,
                 int32_t pos, int32_t end, std::vector<LzToken>* out);
  void Commit(int32_t last, std::vector<LzToken>* out);

  uint32_t niceLength_;
  int passes_;
  LzPriceModel prices_;
  std::vector<Node> nodes_;
  std::vector<LzToken> path_;
  // Matches found by Collect: those of position pos + i are
  // matches_[first_[i] .. first_[i + 1]); forced_[i] marks a long match taken without a choice
  // (the last of the position's matches). Positions inside one are never searched: their
  // ranges are empty.
  std::vector<LzMatch> matches_;
  std::vector<uint32_t> first_;
  std::vector<uint8_t> forced_;
  std::vector<LzToken> trial_[2];
  bool havePrevious_ = false;
  LzStats previous_;
  uint8_t previousLengths_[LzFormat::TableLengthsTotal];
};

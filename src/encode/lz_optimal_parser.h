// LzOptimalParser: the parse of the strongest level. Over windows of a few thousand positions it
// finds the cheapest path through literals, matches of every usable length, the recent
// distances, short matches and the last match again, priced by LzPriceModel and with the
// recent-distance history carried along each path.
#pragma once
#include <cstdint>
#include <vector>

#include "encode/lz_price_model.h"
#include "encode/lz_token.h"
#include "encode/match_finder.h"

class LzOptimalParser {
 public:
  explicit LzOptimalParser(uint32_t niceLength = 128) : niceLength_(niceLength) {}
  void Reset() {
    prices_.Reset();
    sinceUpdate_ = 0;
  }

  // Parses buf[pos, end) like LzLazyParse (same buffer rules); appends tokens, updates history.
  void Parse(MatchFinder* finder, LzHistory* history, const uint8_t* buf, int32_t pos,
             int32_t end, std::vector<LzToken>* tokens);

 private:
  struct Node {
    uint32_t cost;
    int32_t from;
    LzToken token;
    LzHistory history;
  };
  static constexpr int kWindow = 4096;

  void Commit(int32_t last, LzHistory* history, std::vector<LzToken>* tokens);
  void Learn(const LzToken* tokens, size_t count);

  uint32_t niceLength_;
  LzPriceModel prices_;
  std::vector<Node> nodes_;
  std::vector<LzToken> path_;
  uint32_t sinceUpdate_ = 0;
};

#include "encode/lz_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encode/table_block_writer.h"
#ifdef KIV_CHECKED_ENCODER
#include <cstdio>
#include <cstdlib>

#include "encode/lz_token_check.h"
#endif

using namespace LzFormat;

namespace {

constexpr int32_t kReadPadding = 64;
constexpr size_t kMaxBlockTokens = 1 << 20;
// Grain of the table-block boundaries at level 5, in tokens.
constexpr size_t kSplitPiece = 256;

struct LevelConfig {
  MatchFinder::Config finder;
  LzLazyParams lazy;
  bool fast;  // greedy single-probe parser (LzFastParse) instead of the lazy one
  bool optimal;
  uint32_t segment;
};

LevelConfig ConfigFor(int level) {
  // finder: hash bits, depth, nice length, chains, side tables, collision limit, chain bits,
  //         trees
  // lazy: look-ahead, nice length, insert limit, lazy length, good length, depth, recent checks,
  //       skip shift
  LevelConfig c{};
  switch (level) {
    case 1:
      c.finder = {15, 1, 32, false, false, 0, 16};
      c.lazy = {0, 32, 8, 258, 258, 1, 2, 5};
      c.fast = true;
      c.segment = 1 << 18;
      break;
    case 2:
      c.finder = {16, 4, 32, true, false, 1, 16};
      c.lazy = {0, 32, 16, 258, 258, 4, 4};
      c.segment = 1 << 17;
      break;
    case 3:
      c.finder = {16, 8, 64, true, false, 2, 16};
      c.lazy = {1, 64, 0, 16, 8, 8, 4};
      c.segment = 1 << 16;
      break;
    case 4:
      c.finder = {19, 48, 128, true, false, 4, 20};
      c.lazy = {1, 128, 0, 64, 32, 48, 4};
      c.segment = 1 << 16;
      break;
    default:
      c.finder = {20, 48, 258, true, true, 8, 22, true};
      c.lazy = {1, 258, 0, 258, 258, 128, 4};
      c.optimal = true;
      c.segment = 1 << 15;
      break;
  }
  return c;
}

// Bits an ideal code would spend on these counts (extra bits not included).
double EntropyBits(const LzStats& s) {
  auto table = [](const uint32_t* f, int n) {
    double total = 0, sum = 0;
    for (int i = 0; i < n; i++) {
      if (f[i]) {
        total += f[i];
        sum += f[i] * std::log2(static_cast<double>(f[i]));
      }
    }
    return total > 0 ? total * std::log2(total) - sum : 0.0;
  };
  return table(s.literal, LiteralSymbols) + table(s.distance, DistanceSymbols) +
         table(s.lowDistance, LowDistanceSymbols) + table(s.repeatLength, RepeatLengthSymbols);
}

}  // namespace

bool LzEncoder::Init(int level, size_t windowSize) {
  if (level < MinLevel || level > MaxLevel) return false;
  uint32_t window = 0x10000;
  while (window < WindowSize && static_cast<size_t>(window) * 2 <= windowSize) window *= 2;
  level_ = level;
  // The fast levels search only near positions anyway; a 1 MB window keeps their buffer and
  // tables small and warm.
  if (level <= 2 && window > 0x100000) window = 0x100000;
  windowSize_ = window;
  LevelConfig config = ConfigFor(level);
  lazy_ = config.lazy;
  fastParse_ = config.fast;
  fast_.insertLimit = config.lazy.insertLimit;
  fast_.skipShift = config.lazy.skipShift;
  segmentSize_ = config.segment;
  optimal_ = LzOptimalParser(config.lazy.niceLength);
  finder_.Init(config.finder, windowSize_);
  finder_.SetMaxDistance(windowSize_ - 1);
  // The window plus at least 4 MB of new data: a slide moves the window down once per 4 MB.
  capacity_ = static_cast<int32_t>(windowSize_ + std::max<uint32_t>(windowSize_, 0x400000));
  buffer_.reset(new uint8_t[static_cast<size_t>(capacity_) + kReadPadding]);
  // A block never holds more than this plus one segment: the token list never moves.
  blockTokens_.reserve(kMaxBlockTokens * 3 / 2 + segmentSize_ + 2 * kLzMaxCopy);
  memset(buffer_.get(), 0, kReadPadding);
  streamStarted_ = false;
  solid_ = false;
  ResetStream();
  return true;
}

void LzEncoder::ResetStream() {
  finder_.Reset();
  history_.Clear();
  writer_.Reset();
  filterWriter_.Reset();
  optimal_.Reset();
  bufferLength_ = 0;
  parsePos_ = 0;
  if (buffer_) memset(buffer_.get(), 0, kReadPadding);
}

void LzEncoder::BeginFile(bool solid) { solid_ = solid; }

void LzEncoder::Slide() {
  int32_t keep = std::min<int32_t>(bufferLength_, static_cast<int32_t>(windowSize_));
  int32_t delta = bufferLength_ - keep;
  if (delta <= 0) return;
  memmove(buffer_.get(), buffer_.get() + delta, static_cast<size_t>(keep));
  bufferLength_ = keep;
  memset(buffer_.get() + bufferLength_, 0, kReadPadding);
  parsePos_ -= delta;
  finder_.Rebase(delta);
}

void LzEncoder::ParseSegment(int32_t end) {
  finder_.SetDataEnd(bufferLength_);
#ifdef KIV_CHECKED_ENCODER
  size_t first = blockTokens_.size();
  LzHistory before = history_;
#endif
  if (fastParse_) {
    LzFastParse(fast_, &finder_, &history_, buffer_.get(), parsePos_, end, &blockTokens_,
                &segmentStats_);
  } else if (level_ == MaxLevel) {
    optimal_.Parse(&finder_, &history_, buffer_.get(), parsePos_, end, &blockTokens_);
  } else {
    LzLazyParse(lazy_, &finder_, &history_, buffer_.get(), parsePos_, end, &blockTokens_);
  }
#ifdef KIV_CHECKED_ENCODER
  // The checking build: every token is replayed against the data before it is written.
  LzTokenFault fault;
  int32_t covered = parsePos_;
  for (size_t i = first; i < blockTokens_.size(); i++) covered += blockTokens_[i].length;
  if (covered != end) {
    fprintf(stderr, "LZ level %d: the parse of [%d, %d) covers up to %d\n", level_, parsePos_,
            end, covered);
    abort();
  }
  if (!LzCheckTokens(buffer_.get(), parsePos_, before, windowSize_ - 1, blockTokens_.data() + first,
                     blockTokens_.size() - first, &fault)) {
    const LzToken& t = blockTokens_[first + fault.token];
    fprintf(stderr,
            "LZ level %d: bad token at buffer position %d (kind %d, length %u, value %u, "
            "index %u): %s\n",
            level_, fault.position, static_cast<int>(t.kind), t.length, t.value, t.index,
            fault.what);
    abort();
  }
#endif
  parsePos_ = end;
}

// The tokens since segmentStart_ form the newest segment. It joins the table block being
// collected unless its statistics differ enough that new tables pay for themselves.
void LzEncoder::AddSegment() {
  size_t count = blockTokens_.size() - segmentStart_;
  if (count == 0) return;
  if (level_ == MaxLevel) {
    SplitSegment();
    return;
  }
  LzStats segment;
  if (fastParse_) {
    segment = segmentStats_;
    segment.literal[SymbolEndOfBlock]++;
    segmentStats_.Clear();
  } else {
    LzBlockWriter::CountApprox(blockTokens_.data() + segmentStart_, count, &segment);
  }
  if (segmentStart_ > blockBegin_) {
    LzStats merged = blockStats_;
    merged.Add(segment);
    uint8_t lengths[TableLengthsTotal];
    LzBlockWriter::BuildLengths(segment, lengths);
    double split = EntropyBits(blockStats_) + EntropyBits(segment) + writer_.TableBits(lengths);
    if (split < EntropyBits(merged) || segmentStart_ - blockBegin_ >= kMaxBlockTokens) {
      EmitBlock(out_, false, segmentStart_);
      blockStats_ = segment;
    } else {
      blockStats_.Add(segment);
    }
  } else {
    blockStats_ = segment;
  }
  segmentStart_ = blockTokens_.size();
}

// The strongest level places table blocks at a finer grain: the newest segment is cut into
// pieces of kSplitPiece tokens, the piece boundary where the two sides' statistics have the
// least entropy is found, and the block collected so far ends there if two blocks (the second
// with its own table) cost fewer bits under their Huffman codes than one. Repeated on what
// follows the cut.
void LzEncoder::SplitSegment() {
  size_t end = blockTokens_.size();
  for (;;) {
    size_t from = std::max(segmentStart_, blockBegin_);
    // Piece statistics of [from, end); prefix sums give both sides of every cut.
    pieces_.clear();
    for (size_t a = from; a < end; a += kSplitPiece) {
      LzStats s;
      LzBlockWriter::CountApprox(blockTokens_.data() + a, std::min(kSplitPiece, end - a), &s);
      s.literal[SymbolEndOfBlock]--;
      pieces_.push_back(s);
    }
    LzStats tail;
    tail.Clear();
    for (const LzStats& s : pieces_) tail.Add(s);
    LzStats head = blockStats_;  // [blockBegin_, from)
    if (from == blockBegin_) head.Clear();
    LzStats all = head;
    all.Add(tail);
    double bestCost = EntropyBits(all);
    size_t bestCut = 0;
    LzStats bestHead, bestTail;
    for (size_t k = 0; k <= pieces_.size(); k++) {
      if (k > 0) {
        head.Add(pieces_[k - 1]);
        tail.Subtract(pieces_[k - 1]);
      }
      size_t cut = std::min(end, from + k * kSplitPiece);
      if (cut <= blockBegin_ || cut >= end) continue;
      double cost = EntropyBits(head) + EntropyBits(tail);
      if (cost < bestCost) {
        bestCost = cost;
        bestCut = cut;
        bestHead = head;
        bestTail = tail;
      }
    }
    // The cut found by the entropy of both sides, weighed with the codes the blocks would
    // get: the second block's table is written after the first one's.
    bool split = false;
    if (bestCut) {
      uint8_t headLengths[TableLengthsTotal], tailLengths[TableLengthsTotal];
      uint8_t wholeLengths[TableLengthsTotal];
      LzBlockWriter::BuildLengths(bestHead, headLengths);
      LzBlockWriter::BuildLengths(bestTail, tailLengths);
      LzBlockWriter::BuildLengths(all, wholeLengths);
      uint64_t two = LzBlockWriter::SymbolBits(bestHead, headLengths) +
                     LzBlockWriter::SymbolBits(bestTail, tailLengths) +
                     TableBlockWriter::CostBits(tailLengths, headLengths);
      split = two < LzBlockWriter::SymbolBits(all, wholeLengths);
    }
    if (!split && end - blockBegin_ >= kMaxBlockTokens && from > blockBegin_) {
      split = true;
      bestCut = from;
      bestHead = blockStats_;
      bestTail = all;
      bestTail.Subtract(blockStats_);
    }
    if (!split) {
      blockStats_ = all;
      break;
    }
    blockStats_ = bestHead;
    EmitBlock(out_, false, bestCut);
    blockStats_ = bestTail;
    segmentStart_ = blockBegin_;
    end = blockTokens_.size();
  }
  segmentStart_ = blockTokens_.size();
}

// Writes the collected tokens from blockBegin_ up to `end` as one table block. blockStats_
// holds the quick statistics of exactly these tokens.
void LzEncoder::EmitBlock(BitWriter* out, bool endOfFile, size_t end) {
  const LzToken* tokens = blockTokens_.data() + blockBegin_;
  size_t count = end - blockBegin_;
  // The quick statistics differ from the exact ones only in the low distance bits and in the
  // end-of-block symbol, counted once per segment there.
  LzStats stats = blockStats_;
  stats.literal[SymbolEndOfBlock] = 1;
  writer_.CountLowDistance(tokens, count, &stats);
  uint8_t lengths[TableLengthsTotal];
  LzBlockWriter::BuildLengths(stats, lengths);
  // The last block of a solid file leaves tables that the next file can go on with.
  if (endOfFile && solid_) LzBlockWriter::FillUnusedCodes(stats, lengths);
  bool reuse = false;
  if (firstBlock_ && inSymbols_) {
    // A solid file may go on with the tables the previous file left.
    uint64_t newBits = writer_.TableBits(lengths) + LzBlockWriter::SymbolBits(stats, lengths) + 16;
    LzStats old;
    writer_.Count(tokens, count, false, &old);
    reuse = LzBlockWriter::SymbolBits(old, writer_.Lengths()) <= newBits;
  }
  if (!reuse) {
    if (inSymbols_) writer_.WriteNewTablesMark(out);
    writer_.WriteTables(out, lengths);
    inSymbols_ = true;
  }
  writer_.WriteTokens(out, tokens, count, records_);
  if (endOfFile) writer_.WriteEndOfFile(out);
  firstBlock_ = false;
  blockBegin_ = end;
  if (blockBegin_ == blockTokens_.size()) {
    blockTokens_.clear();
    blockBegin_ = segmentStart_ = 0;
  } else if (blockBegin_ >= kMaxBlockTokens / 2) {
    // Rarely: move the rest down so that the list keeps within its reserved size.
    blockTokens_.erase(blockTokens_.begin(), blockTokens_.begin() + static_cast<ptrdiff_t>(end));
    segmentStart_ -= end;
    blockBegin_ = 0;
  }
}

bool LzEncoder::EncodeFile(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                           const LzFilterBlock* filters, size_t filterCount) {
  if (level_ == 0 || out == nullptr || (size > 0 && data == nullptr)) return false;
  uint64_t previousEnd = 0;
  for (size_t i = 0; i < filterCount; i++) {
    const LzFilterBlock& f = filters[i];
    if (f.offset < previousEnd || f.length == 0 || f.length > kLzMaxFilterBlock ||
        static_cast<uint64_t>(f.offset) + f.length > size) {
      return false;
    }
    previousEnd = static_cast<uint64_t>(f.offset) + f.length;
  }
  // Room for incompressible data: the output then never moves while it grows.
  out->reserve(out->size() + size + size / 64 + 1024);
  return StartFile(out) && FeedFile(data, size, filters, filterCount) && FinishFile();
}

bool LzEncoder::StartFile(std::vector<uint8_t>* out) {
  if (level_ == 0 || out == nullptr) return false;
  if (!solid_ || !streamStarted_) ResetStream();
  streamStarted_ = true;
  bits_ = BitWriter(out);
  out_ = &bits_;
  records_.clear();
  blockTokens_.clear();
  blockBegin_ = segmentStart_ = 0;
  blockStats_.Clear();
  segmentStats_.Clear();
  firstBlock_ = true;
  inSymbols_ = writer_.TablesValid();
  fileStart_ = bufferLength_;
  fed_ = 0;
  filtersEnd_ = 0;
  filters_.clear();
  nextFilter_ = 0;
  inFile_ = true;
  return true;
}

bool LzEncoder::ParseBuffered() {
  while (parsePos_ < bufferLength_) {
    int32_t limit = bufferLength_;
    if (nextFilter_ < filters_.size()) {
      int64_t start = fileStart_ + filters_[nextFilter_].offset;
      if (start == parsePos_) {
        std::vector<uint8_t> record;
        if (!filterWriter_.Build(filters_[nextFilter_], &record)) return false;
        LzToken filter{static_cast<uint32_t>(records_.size()), 0, LzTokenKind::Filter, 0};
        blockTokens_.push_back(filter);
        if (fastParse_) LzBlockWriter::CountApproxToken(filter, &segmentStats_);
        records_.push_back(std::move(record));
        nextFilter_++;
        continue;
      }
      if (start < limit) limit = static_cast<int32_t>(start);
    }
    int32_t end = std::min<int32_t>(limit, parsePos_ + static_cast<int32_t>(segmentSize_));
    ParseSegment(end);
    AddSegment();
  }
  // Placed filters are dropped now and then; the rest keep their order.
  if (nextFilter_ > 0 && nextFilter_ * 2 >= filters_.size()) {
    filters_.erase(filters_.begin(), filters_.begin() + static_cast<ptrdiff_t>(nextFilter_));
    nextFilter_ = 0;
  }
  return true;
}

bool LzEncoder::FeedFile(const uint8_t* data, size_t size, const LzFilterBlock* filters,
                         size_t filterCount) {
  if (!inFile_ || (size > 0 && data == nullptr)) return false;
  for (size_t i = 0; i < filterCount; i++) {
    const LzFilterBlock& f = filters[i];
    if (f.offset < filtersEnd_ || f.offset < fed_ || f.offset >= fed_ + size || f.length == 0 ||
        f.length > kLzMaxFilterBlock) {
      inFile_ = false;
      return false;
    }
    filtersEnd_ = static_cast<uint64_t>(f.offset) + f.length;
    filters_.push_back(f);
  }
  // The buffer is filled up before anything is parsed, as for a file handed over whole: the
  // parse (and with it the packed data) does not depend on how the file was cut into pieces.
  const int32_t capacity = capacity_;
  size_t consumed = 0;
  while (consumed < size) {
    if (bufferLength_ == capacity) {
      int32_t before = bufferLength_;
      Slide();
      fileStart_ -= before - bufferLength_;
    }
    size_t take = std::min<size_t>(size - consumed, static_cast<size_t>(capacity - bufferLength_));
    memcpy(buffer_.get() + bufferLength_, data + consumed, take);
    bufferLength_ += static_cast<int32_t>(take);
    memset(buffer_.get() + bufferLength_, 0, kReadPadding);
    consumed += take;
    fed_ += take;
    if (bufferLength_ == capacity && !ParseBuffered()) {
      inFile_ = false;
      return false;
    }
  }
  return true;
}

bool LzEncoder::FinishFile() {
  if (!inFile_) return false;
  inFile_ = false;
  bool ok = filtersEnd_ <= fed_ && ParseBuffered();
  if (ok) {
    AddSegment();
    EmitBlock(&bits_, true, blockTokens_.size());
  }
  out_ = nullptr;
  return ok;
}

void LzEncoder::LeaveTables(std::vector<uint8_t>* out) {
  if (!solid_ || !streamStarted_ || !writer_.TablesValid()) return;
  BitWriter bits(out);
  writer_.WriteNewTablesMark(&bits);
  bits.AlignToByte();
  writer_.LeaveTables();
}

void LzEncoder::AddUncodedFile(const uint8_t* data, size_t size) {
  if (level_ == 0) return;
  if (!solid_ || !streamStarted_) ResetStream();
  streamStarted_ = true;
  writer_.LeaveTables();
  size_t consumed = 0;
  while (consumed < size) {
    if (bufferLength_ == capacity_) Slide();
    size_t take = std::min<size_t>(size - consumed, static_cast<size_t>(capacity_ - bufferLength_));
    memcpy(buffer_.get() + bufferLength_, data + consumed, take);
    bufferLength_ += static_cast<int32_t>(take);
    memset(buffer_.get() + bufferLength_, 0, kReadPadding);
    consumed += take;
    finder_.SetDataEnd(bufferLength_);
    // Later LZ files find these bytes through the finder. At level 5 a tree insertion costs
    // nearly a search: every fourth position is enough to find long copies.
    int32_t step = level_ == MaxLevel ? 4 : 1;
    for (; parsePos_ < bufferLength_; parsePos_ += step) finder_.Insert(buffer_.get(), parsePos_);
    parsePos_ = bufferLength_;
  }
}

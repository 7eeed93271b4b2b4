// LzEncoder: the compressor of the LZ method (unpack version 29, archive methods 0x31..0x35).
//
// Use:
//   LzEncoder encoder;
//   encoder.Init(level, windowSize);   // level 1 (fastest) .. 5 (smallest); window <= 4 MB
//   for every file of the archive:
//     encoder.BeginFile(solid);          // solid: continue the previous file's stream
//     encoder.EncodeFile(data, size, &packed [, filters, filterCount]);
//     // packed now holds exactly this file's packed data; store it with Method() and
//     // UnpackVersion, and set the file's solid flag as passed to BeginFile.
//
// Solid files share one stream: the window, the recent distances, the tables and the filter
// programs carry over, and a solid file starts decoding with the tables the previous one left
// (every file ends with "end of file, keep tables"). A non-solid file starts from scratch.
//
// Filters: the caller (the filter chooser) passes the file data already forward-transformed
// and a list of LzFilterBlock records, sorted by offset and not overlapping; the encoder puts a
// filter record (symbol 257) right before each block's first byte. The decoder runs the
// program over the block when it writes it out. Blocks are limited to kLzMaxFilterBlock bytes.
// EncodeFileWithFilter (lz_filtered_file.h) does all of it with the chooser's pick.
//
// After a failed EncodeFile the stream is unusable: the next file must start non-solid.
//
// Everything the decoder would do differently is avoided: no copy is ever longer than 259
// bytes, so a copy can never exactly fill the free part of the decoder's window, and the
// distances stay within the data of the current stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/lz_block_writer.h"
#include "encode/lz_fast_parser.h"
#include "encode/lz_filter_record.h"
#include "encode/lz_lazy_parser.h"
#include "encode/lz_optimal_parser.h"
#include "encode/lz_token.h"
#include "encode/chain_finder.h"
#include "encode/match_finder.h"
#include "encode/tree_finder.h"

class LzEncoder {
 public:
  static constexpr int UnpackVersion = 29;
  static constexpr int MinLevel = 1;
  static constexpr int MaxLevel = 5;

  // Level 1..5; windowSize is rounded down to a power of two within 64 KB .. 4 MB (levels 1
  // and 2 use at most 1 MB). Allocates about twice the window plus 4 MB, and at level 5 another
  // 32 MB of match trees; call once and reuse the encoder for every file of an archive.
  bool Init(int level, size_t windowSize = 0x400000);
  // The archive method byte of the level: 0x31..0x35.
  uint8_t Method() const { return static_cast<uint8_t>(0x30 + level_); }
  int Level() const { return level_; }  // 0 before Init

  void BeginFile(bool solid);
  // Appends the packed data of one file to *out. False for bad arguments (no Init, filter
  // blocks out of order, outside the data or not describable); *out is then unspecified.
  bool EncodeFile(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                  const LzFilterBlock* filters = nullptr, size_t filterCount = 0);

  // The same file handed over in consecutive pieces, for files too large to hold: StartFile,
  // FeedFile for every piece, FinishFile. The packed data is the same as EncodeFile's for the
  // whole file. Packed bytes are appended to *out as they are made; the caller may take them
  // out of *out (and clear it) between calls. A piece's filter blocks have offsets from the
  // file's first byte, start within the piece, and follow the earlier pieces' blocks.
  bool StartFile(std::vector<uint8_t>* out);
  bool FeedFile(const uint8_t* data, size_t size, const LzFilterBlock* filters = nullptr,
                size_t filterCount = 0);
  bool FinishFile();

  // Mixed streams (see mixed_stream.h): a file of the stream that another coder (PPM) codes.
  // Before it, LeaveTables appends to *out what makes the decoder read a table block next:
  // nothing when it will anyway, else the end-of-block symbol with the new-tables bit. After
  // it, AddUncodedFile (with BeginFile as for EncodeFile) puts its bytes into the history, so
  // that later LZ files copy from them as the decoder's window holds them.
  void LeaveTables(std::vector<uint8_t>* out);
  void AddUncodedFile(const uint8_t* data, size_t size);

 private:
  void ResetStream();
  void Slide();
  void ParseSegment(int32_t end);
  void AddSegment();
  void SplitSegment();
  void EmitBlock(BitWriter* out, bool endOfFile, size_t end);
  // Parses what the buffer holds (up to bufferLength_), placing the pending filter records.
  bool ParseBuffered();

  int level_ = 0;
  uint32_t windowSize_ = 0;
  bool solid_ = false;
  bool streamStarted_ = false;

  // One of the two finders is in use, chosen by the level (the trees at the level of the
  // optimal parser); Finder() is that one, for what both do (forgetting and moving positions).
  ChainFinder chainFinder_;
  TreeFinder treeFinder_;
  MatchFinder& Finder() {
    if (level_ == MaxLevel) return treeFinder_;
    return chainFinder_;
  }
  LzLazyParams lazy_;
  LzFastParams fast_;
  bool fastParse_ = false;  // level 1: the parser counts the segment's symbols itself
  LzOptimalParser optimal_;
  LzHistory history_;
  LzBlockWriter writer_;
  LzFilterRecordWriter filterWriter_;

  // History and the data being parsed, plus zeroed read padding after bufferLength_. Left
  // uninitialised: only the pages in use are ever touched.
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t capacity_ = 0;
  int32_t bufferLength_ = 0;
  int32_t parsePos_ = 0;
  uint32_t segmentSize_ = 0;

  // Tokens of the table block being collected, from blockBegin_ on (the ones before are
  // written); the newest segment starts at segmentStart_.
  std::vector<LzToken> blockTokens_;
  size_t blockBegin_ = 0;
  size_t segmentStart_ = 0;
  LzStats blockStats_;     // quick statistics of the tokens from blockBegin_ to segmentStart_
  LzStats segmentStats_;   // with fastParse_: quick statistics of the newest segment so far
  std::vector<std::vector<uint8_t>> records_;
  std::vector<LzStats> pieces_;  // scratch of SplitSegment
  bool inSymbols_ = false;   // the decoder is decoding symbols (a table is in force)
  bool firstBlock_ = true;   // no block of this file written yet
  BitWriter* out_ = nullptr;

  // The file being fed: its bit writer, the buffer index of its first byte, the bytes fed so
  // far, and the filter blocks not yet placed (the first at nextFilter_).
  BitWriter bits_{nullptr};
  bool inFile_ = false;
  int64_t fileStart_ = 0;
  uint64_t fed_ = 0;
  uint64_t filtersEnd_ = 0;
  std::vector<LzFilterBlock> filters_;
  size_t nextFilter_ = 0;
};

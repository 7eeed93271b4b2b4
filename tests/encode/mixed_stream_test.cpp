// Solid streams that mix LZ and PPM files: every way of switching between the coders, copies
// from PPM-coded bytes in later LZ files, the PPM model and escape byte kept across LZ files,
// filtered LZ files among PPM ones, and long streams that slide the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/lz_filtered_file.h"
#include "encode/lz_test_io.h"
#include "encode/mixed_stream.h"

using namespace lzenc_test;

namespace {

struct MixedFile {
  std::vector<uint8_t> data;
  bool ppm;
  bool solid;
  bool filtered = false;
};

// Packs the files in order with one LZ and one PPM encoder, as the packer does, decodes them
// in order with one decoder and compares. Returns each file's packed size.
std::vector<size_t> RoundTrip(int level, const std::vector<MixedFile>& files,
                              const std::string& label, size_t window = 0x400000) {
  LzEncoder lz;
  EXPECT_TRUE(lz.Init(level, window));
  std::vector<uint8_t> scratch;
  PpmEncoder ppm(&scratch);
  DecodeSession session;
  std::vector<size_t> sizes;
  bool model = false;
  for (size_t i = 0; i < files.size(); i++) {
    const MixedFile& f = files[i];
    std::vector<uint8_t> packed;
    if (f.ppm) {
      if (!f.solid) model = false;
      PpmBlockOptions options;
      options.order = 8;
      options.memoryMb = 8;
      options.newModel = !model;
      EXPECT_TRUE(EncodePpmFileInStream(&lz, &ppm, f.data.data(), f.data.size(), f.solid, options,
                                        &packed))
          << label << " file " << i;
      model = true;
    } else if (f.filtered) {
      lz.BeginFile(f.solid);
      EXPECT_TRUE(EncodeFileWithFilter(&lz, f.data.data(), f.data.size(), &packed)) << label;
    } else {
      lz.BeginFile(f.solid);
      EXPECT_TRUE(lz.EncodeFile(f.data.data(), f.data.size(), &packed)) << label;
    }
    sizes.push_back(packed.size());
    EXPECT_EQ(session.Decode(packed, f.data.size(), f.solid), f.data)
        << label << ": file " << i << (f.ppm ? " (PPM)" : " (LZ)");
  }
  return sizes;
}

std::vector<uint8_t> Text(size_t size, uint32_t seed) { return MakeData(DataKind::Text, size, seed); }
std::vector<uint8_t> Binary(size_t size, uint32_t seed) {
  return MakeData(DataKind::Binary, size, seed);
}

// Every switch: LZ to PPM (end of block, new-tables bit), PPM to PPM (a header continuing the
// model), PPM to LZ (a table block), LZ to LZ (the tables in force), a stream that starts with
// PPM, a tiny file of either kind, an empty file, and a non-solid file that starts over.
TEST(MixedStreamTest, EverySwitchRoundTrips) {
  for (int level : {4, 5}) {
    std::vector<MixedFile> files = {
        {Text(30000, 1), true, false},  {Text(20000, 2), true, true},
        {Binary(40000, 3), false, true}, {Binary(30000, 4), false, true},
        {Text(25000, 5), true, true},   {Text(7, 6), true, true},
        {Binary(9, 7), false, true},    {{}, true, true},
        {{}, false, true},              {Text(5000, 8), true, true},
        {Binary(50000, 9), false, false}, {Text(12000, 10), true, true},
        {Binary(8000, 11), false, true},
    };
    RoundTrip(level, files, "level " + std::to_string(level));
  }
}

// A later LZ file copies from the bytes of a PPM-coded one: the encoders agree with the decoder
// on the window. A file repeating the PPM file packs to almost nothing.
TEST(MixedStreamTest, LzFilesCopyFromPpmCodedBytes) {
  std::vector<uint8_t> text = Text(60000, 21);
  std::vector<uint8_t> lead = Binary(20000, 22);
  std::vector<MixedFile> files = {{lead, false, false}, {text, true, true}, {text, false, true}};
  std::vector<size_t> sizes = RoundTrip(5, files, "copy");
  EXPECT_LT(sizes[2], text.size() / 100);
}

// Filtered LZ files between PPM files, and a stream longer than the decoder's window; with a
// small window the LZ encoder's history slides while it takes PPM-coded bytes in.
TEST(MixedStreamTest, FiltersAndLongStreams) {
  std::vector<uint8_t> code(300000);
  std::vector<uint8_t> base = Binary(code.size(), 31);
  for (size_t i = 0; i < code.size(); i++) code[i] = base[i];
  for (size_t i = 0; i + 5 < code.size(); i += 37) {
    code[i] = 0xE8;  // call instructions with near targets: the x86 filter's case
    uint32_t target = static_cast<uint32_t>(0x4000 + (i * 7) % 0x9000 - i);
    memcpy(&code[i + 1], &target, 4);
  }
  std::vector<MixedFile> files = {{Text(40000, 32), true, false}};
  files.push_back({code, false, true, true});
  files.push_back({Text(40000, 33), true, true});
  for (uint32_t k = 0; k < 4; k++) {
    files.push_back({Text(600000, 40 + k), true, true});
    files.push_back({Binary(450000, 50 + k), false, true});
  }
  files.push_back({code, false, true, true});
  files.push_back({Text(40000, 32), false, true});
  RoundTrip(4, files, "long, small window", 0x10000);
}

}  // namespace

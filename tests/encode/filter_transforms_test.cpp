// Forward transforms of every standard filter, undone by the decoder's machine: the program
// bytes are the generated standard programs, prepared and run as the LZ decoder runs them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/filter_vm.h"
#include "encode/filter_programs.h"
#include "encode/filter_transforms.h"

namespace {

// Little-endian store into the vector; at + 4 must not pass its end.
void PutWord(std::vector<uint8_t>* v, uint32_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

// Runs `code` over `block` as a filter record with registers R0, R1 and output offset r6.
std::vector<uint8_t> Decode(FilterVm* vm, const std::vector<uint8_t>& code,
                            const std::vector<uint8_t>& block, uint32_t r0, uint32_t r1,
                            uint32_t r6, bool* recognised = nullptr) {
  FilterProgram program;
  vm->ParseProgram(code.data(), uint32_t(code.size()), &program);
  // Recognised means parsing replaced the bytes with the built-in transform, as the decoder does
  // for standard programs.
  if (recognised) *recognised = program.code->instructions[0].opcode == VmBuiltin;
  FilterInvocation inv;
  inv.code = program.code;
  // The program's static data is copied into a shared buffer that the invocation keeps.
  inv.staticData = std::make_shared<const std::vector<uint8_t>>(program.staticData);
  inv.rangeLength = uint32_t(block.size());
  inv.registers[0] = r0;
  inv.registers[1] = r1;
  // R3 is fixed at 0x3C000 and R4 carries the block length.
  inv.registers[3] = 0x3C000;
  inv.registers[4] = uint32_t(block.size());
  inv.registers[6] = r6;
  inv.globalData.assign(64, 0);
  // Global words 0x00 to 0x18 mirror R0..R6, 0x1C holds the range length and 0x24 holds the output
  // offset.
  for (int i = 0; i < 7; i++) PutWord(&inv.globalData, 4 * i, inv.registers[i]);
  PutWord(&inv.globalData, 0x1C, inv.rangeLength);
  PutWord(&inv.globalData, 0x24, r6);
  // Only the block is loaded; memory past it keeps whatever earlier runs left.
  vm->LoadMemory(0, block.data(), uint32_t(block.size()));
  EXPECT_TRUE(vm->RunInvocation(&inv));
  const uint8_t* out = vm->ResultData(inv);
  return std::vector<uint8_t>(out, out + inv.resultLength);
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// x86-like code: many E8/E9 markers followed by plausible and implausible addresses.
std::vector<uint8_t> CodeLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    // Each of 0xE8, 0xE9, 0xFF and 0x00 takes about one byte in sixteen, and the rest are random.
    uint32_t r = rng() % 16;
    v[i] = r == 0 ? 0xE8 : r == 1 ? 0xE9 : r == 2 ? 0xFF : r == 3 ? 0x00 : uint8_t(rng());
  }
  return v;
}

// Smooth signal: a slow wave per channel plus noise.
std::vector<uint8_t> Smooth(size_t n, uint32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    // Bytes cycle through channels. With 3 channels, byte 7 is channel 1, frame 2, so it is 2 * 2
    // / 3 = 1, plus noise of 0..4, plus 40.
    uint32_t c = uint32_t(i % channels);
    v[i] = uint8_t((i / channels) * (c + 1) / 3 + (rng() % 5) + c * 40);
  }
  return v;
}

class FilterRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vm.Init()); }
  std::vector<uint8_t> Program(StandardFilterKind kind) {
    std::vector<uint8_t> code;
    EXPECT_TRUE(StandardFilterProgram(kind, &code));
    return code;
  }
  // Filters data forward, then undoes it with the generated standard program. Parsing must turn
  // that program into the built-in, and the exact input must come back.
  void Expect(const FilterParameters& p, const std::vector<uint8_t>& data, uint32_t r6,
              const char* what) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ForwardFilter(p, data.data(), uint32_t(data.size()), r6, &packed)) << what;
    // R0 carries the width for RGB and the channel count for every other kind; R1 carries
    // firstPos.
    uint32_t r0 = p.kind == StandardFilterRgb ? p.width : p.channels;
    bool recognised = false;
    std::vector<uint8_t> back = Decode(&vm, Program(p.kind), packed, r0, p.firstPos, r6,
                                       &recognised);
    EXPECT_TRUE(recognised) << what;
    EXPECT_EQ(back, data) << what << " kind " << p.kind << " size " << data.size();
  }
  FilterVm vm;
};

TEST_F(FilterRoundTrip, ExecutableFilters) {
  // Offsets sit around 2^24 and near 2^32, where added addresses overflow.
  const uint32_t offsets[] = {0, 5, 0x12345, 0xFFFFFF, 0x1000000, 0x7FFFFFF0, 0xFFFFFFF0};
  // Sizes bracket the five-byte call, and the largest is one byte under 0x3C000, which ForwardE8
  // refuses below.
  const size_t sizes[] = {0, 4, 5, 9, 22, 1000, 0x3C000 - 1};
  for (StandardFilterKind kind : {StandardFilterE8, StandardFilterE8E9, StandardFilterItanium}) {
    FilterParameters p;
    p.kind = kind;
    for (size_t size : sizes) {
      for (uint32_t r6 : offsets) {
        if (size > 1000 && r6 != 0x12345) continue;  // one large block per kind is enough
        Expect(p, CodeLike(size, uint32_t(size + r6)), r6, "code-like");
      }
    }
    // Random bytes hit every marker and address pattern by chance.
    Expect(p, Random(5000, 3), 77, "random");
  }
}

TEST_F(FilterRoundTrip, E8ActuallyRewritesCalls) {
  // A call to a nearby target becomes the same absolute address at every call site.
  std::vector<uint8_t> code(64, 0x90);
  for (uint32_t site : {0u, 20u, 40u}) {
    code[site] = 0xE8;
    // The relative offset is measured from the end of the five-byte call.
    uint32_t relative = 0x500 - (site + 5);
    for (int i = 0; i < 4; i++) code[site + 1 + i] = uint8_t(relative >> (8 * i));
  }
  std::vector<uint8_t> out(code.size());
  // Output offset 0, and false leaves 0xE9 jumps alone.
  ASSERT_TRUE(ForwardE8(code.data(), uint32_t(code.size()), 0, false, out.data()));
  for (uint32_t site : {0u, 20u, 40u}) {
    uint32_t stored = out[site + 1] | out[site + 2] << 8 | out[site + 3] << 16 | out[site + 4] << 24;
    // The stored value is the relative offset plus the address field's position, site + 1. For
    // site 20, 0x4EB + 21 = 0x4FC, which is 0x500 - 4 at every site.
    EXPECT_EQ(stored, 0x500u - 4u) << site;
  }
}

TEST_F(FilterRoundTrip, DeltaAndAudio) {
  for (StandardFilterKind kind : {StandardFilterDelta, StandardFilterAudio}) {
    for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 32u}) {
      FilterParameters p;
      p.kind = kind;
      p.channels = channels;
      Expect(p, Smooth(4096 + channels, channels, channels), 0, "smooth");
      Expect(p, Random(999, channels), 0, "random");
    }
    FilterParameters one;
    one.kind = kind;
    one.channels = 1;
    Expect(one, {42}, 0, "single byte");
    // A block exactly kDataFilterLimit bytes long must still be accepted.
    Expect(one, Smooth(kDataFilterLimit, 4, 9), 0, "largest block");
  }
}

TEST_F(FilterRoundTrip, Rgb) {
  for (uint32_t width : {6u, 9u, 30u, 300u}) {
    for (uint32_t firstPos : {0u, 1u, 2u, 5u}) {
      FilterParameters p;
      p.kind = StandardFilterRgb;
      p.width = width;
      p.firstPos = firstPos;
      Expect(p, Smooth(width * 20 + 5, 3, width), 0, "image");
      Expect(p, Random(width * 3, firstPos), 0, "random");
    }
  }
  FilterParameters bad;
  bad.kind = StandardFilterRgb;
  // Eight is not a multiple of three bytes per pixel, so ForwardFilter must refuse.
  bad.width = 8;  // not whole pixels
  std::vector<uint8_t> out;
  std::vector<uint8_t> data(100);
  EXPECT_FALSE(ForwardFilter(bad, data.data(), 100, 0, &out));
}

TEST_F(FilterRoundTrip, Upcase) {
  FilterParameters p;
  p.kind = StandardFilterUpcase;
  // Existing 0x02 bytes and a high byte must survive folding unchanged on the way back.
  std::string text = "Hello WORLD, \x02 control \x02\x02 bytes and \xE2 high bytes. ZZZ";
  Expect(p, std::vector<uint8_t>(text.begin(), text.end()), 0, "text");
  Expect(p, Random(3000, 5), 0, "random");
  std::vector<uint8_t> folded;
  ASSERT_TRUE(ForwardUpcase(reinterpret_cast<const uint8_t*>("AbC"), 3, &folded));
  // Each capital becomes 0x02 followed by its lowercase letter, and lowercase stays as it is.
  // Three bytes grow to five.
  EXPECT_EQ(folded, (std::vector<uint8_t>{2, 'a', 'b', 2, 'c'}));
}

TEST_F(FilterRoundTrip, RefusesBlocksOverTheLimits) {
  std::vector<uint8_t> big(0x3C000);
  std::vector<uint8_t> out(big.size());
  // ForwardE8 refuses 0x3C000 bytes, and ForwardDelta refuses 0x1E000 bytes or zero channels.
  EXPECT_FALSE(ForwardE8(big.data(), 0x3C000, 0, false, out.data()));
  EXPECT_FALSE(ForwardDelta(big.data(), 0x1E000, 1, out.data()));
  EXPECT_FALSE(ForwardDelta(big.data(), 100, 0, out.data()));
  std::vector<uint8_t> twos(0x10000, 'A');
  // 0x10000 capitals each gain a 0x02 byte, giving 0x20000 bytes, which is refused.
  EXPECT_FALSE(ForwardUpcase(twos.data(), uint32_t(twos.size()), &out));  // folds to 0x20000
}

}  // namespace

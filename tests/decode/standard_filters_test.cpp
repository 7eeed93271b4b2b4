// The built-in transforms on hand-made blocks, their limits, and hostile parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"

namespace {

// Reads a little-endian 32-bit word at byte offset at; PutWord writes one in the same order.
uint32_t Word(const uint8_t* m, uint32_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
         uint32_t(m[at + 3]) << 24;
}
void PutWord(uint8_t* m, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) m[at + i] = uint8_t(v >> (8 * i));
}

// Each test starts with a zeroed buffer holding the filter memory plus the VM's spare bytes. Tests
// that call SetUp again inside a loop do so to re-zero it between runs.
class StandardFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    memory.assign(LzFormat::FilterMemorySize + FilterVm::kSpareBytes, 0);
    m = memory.data();
  }
  // Lays out the block and the preset results (offset 0, length = size), then runs.
  void Run(StandardFilterKind kind, const std::vector<uint8_t>& block, uint32_t r0 = 0,
           uint32_t r1 = 0, uint32_t r6 = 0) {
    std::memcpy(m, block.data(), block.size());
    Run(kind, uint32_t(block.size()), r0, r1, r6);
  }
  // Before the run, size is stored as the result length at 0x3C01C and 0 as the result offset at
  // 0x3C020. A filter that does nothing therefore yields the untouched block as its result. The
  // registers carry 0x3C000 in r3, size in r4 and 0x40000 in r7.
  void Run(StandardFilterKind kind, uint32_t size, uint32_t r0, uint32_t r1, uint32_t r6) {
    PutWord(m, 0x3C01C, size);
    PutWord(m, 0x3C020, 0);
    uint32_t regs[8] = {r0, r1, 0, 0x3C000, size, 0, r6, 0x40000};
    RunStandardFilter(kind, m, regs);
  }
  uint32_t ResultOffset() const { return Word(m, 0x3C020); }
  uint32_t ResultLength() const { return Word(m, 0x3C01C); }
  std::vector<uint8_t> Result() const {
    return std::vector<uint8_t>(m + ResultOffset(), m + ResultOffset() + ResultLength());
  }

  std::vector<uint8_t> memory;
  uint8_t* m = nullptr;
};

std::vector<uint8_t> WithAddress(std::vector<uint8_t> bytes, size_t at, uint32_t address) {
  for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(address >> (8 * i));
  return bytes;
}

TEST_F(StandardFilters, E8ConvertsAbsoluteAddressesBack) {
  struct AddressCase {
    const char* name;
    uint32_t stored, streamOffset, want;
  };
  // The marker sits at 0, so the address's offset is 1 + streamOffset.
  const AddressCase cases[] = {
      {"positive below 2^24", 0x100, 0x1000, 0x100u - 0x1001u},
      {"negative, sum not negative", 0xFFFFFFF0, 0x1000, 0x00FFFFF0},
      {"negative, sum negative", 0x80000000, 0x1000, 0x80000000},
      {"at 2^24 unchanged", 0x01000000, 0x1000, 0x01000000},
      {"wrapped sum", 0xFFFFFFFF, 0x7FFFFFFF, 0x00FFFFFF},
      {"two negatives wrap to a positive sum", 0xC0000000, 0x7FFFFFFF, 0xC1000000},
  };
  // The address offset is 1 + 0x1000 = 0x1001. 0x100 is below 2^24, so it loses the offset.
  // 0xFFFFFFF0 + 0x1001 wraps to a non-negative 0xFF1, so it gains 2^24. 0x80000000 + 0x1001 stays
  // negative and is kept. With offset 0x80000000, 0xC0000000 wraps to 0x40000000 and also gains
  // 2^24.
  for (const AddressCase& c : cases) {
    std::vector<uint8_t> block = WithAddress({0xE8, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90}, 1,
                                             c.stored);
    Run(StandardFilterE8, block, 0, 0, c.streamOffset);
    EXPECT_EQ(Word(m, 1), c.want) << c.name;
    // The conversion is in place: offset 0, all nine bytes.
    EXPECT_EQ(ResultOffset(), 0u);
    EXPECT_EQ(ResultLength(), 9u);
  }
}

TEST_F(StandardFilters, E8SkipsTheAddressAndTheLastFourBytes) {
  // E8 E8 00 00 00 | E8 11 22 33: the second E8 is part of the first address; the third
  // marker lies among the last four bytes and is never examined.
  std::vector<uint8_t> block = {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x11, 0x22, 0x33};
  Run(StandardFilterE8, block, 0, 0, 0);
  // The address bytes read 0xE8, below 2^24, so the marker at 0 gives 0xE8 - 1.
  EXPECT_EQ(Word(m, 1), 0xE8u - 1u);
  EXPECT_EQ(std::vector<uint8_t>(m + 5, m + 10), std::vector<uint8_t>(block.begin() + 5, block.end()));

  // Four bytes leave no marker with a whole address after it, so the block comes back unchanged.
  std::vector<uint8_t> tiny = {0xE8, 1, 0, 0};
  Run(StandardFilterE8, tiny, 0, 0, 0);
  EXPECT_EQ(Result(), tiny);
}

TEST_F(StandardFilters, E9OnlyForE8E9) {
  std::vector<uint8_t> block = WithAddress(std::vector<uint8_t>(10, 0x90), 1, 0x50);
  block[0] = 0xE9;
  Run(StandardFilterE8, block, 0, 0, 0);
  // The plain E8 kind ignores the 0xE9 marker, while E8E9 converts 0x50 with offset 1.
  EXPECT_EQ(Word(m, 1), 0x50u);
  Run(StandardFilterE8E9, block, 0, 0, 0);
  EXPECT_EQ(Word(m, 1), 0x50u - 1u);
}

TEST_F(StandardFilters, ExecutableFiltersLeaveLargeBlocksAlone) {
  for (StandardFilterKind kind : {StandardFilterE8, StandardFilterE8E9, StandardFilterItanium}) {
    SetUp();
    // Each marker is followed by the address 0, which the E8 rule would change. So any conversion
    // at this size, which reaches the 0x3C000 passed in r3, would show in the comparison.
    for (uint32_t i = 0; i < 0x3C000; i += 16) m[i] = 0xE8, m[i + 5] = 0x10;
    std::vector<uint8_t> before(m, m + 0x3C000);
    Run(kind, 0x3C000, 0, 0, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), m)) << kind;
  }
}

// Sets a little-endian bit field of a 16-byte bundle.
void SetField(uint8_t* bundle, uint32_t bit, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; i++) {
    uint32_t b = bit + i;
    // Bit b lives in byte b / 8 at position b % 8, so a field may straddle bytes. Each bit is
    // cleared, then set from bit i of value.
    bundle[b / 8] = uint8_t((bundle[b / 8] & ~(1u << (b % 8))) | (((value >> i) & 1) << (b % 8)));
  }
}
// Inverse of SetField: it gathers width bits from bit onward, least significant first.
uint32_t GetField(const uint8_t* bundle, uint32_t bit, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; i++) v |= uint32_t((bundle[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
  return v;
}

TEST_F(StandardFilters, ItaniumAdjustsBranchSlots) {
  std::vector<uint8_t> block(48, 0);
  // Bundle 0: template 0x10 -> slot 2 only. Bundle 1: template 0x16 -> slots 0, 1, 2; slot 1
  // lacks the opcode 5. Bundle 2 is never reached (pos < size - 21).
  block[0] = 0x10;
  SetField(&block[0], 87 + 37, 4, 5);
  SetField(&block[0], 87 + 13, 20, 0x12345);
  SetField(&block[0], 46 + 37, 4, 5);  // slot 1 not in the mask
  SetField(&block[0], 46 + 13, 20, 0x11111);
  block[16] = 0x16;
  SetField(&block[16], 5 + 37, 4, 5);
  SetField(&block[16], 5 + 13, 20, 0x00003);
  SetField(&block[16], 46 + 13, 20, 0x22222);
  block[32] = 0x10;
  SetField(&block[32], 87 + 37, 4, 5);
  SetField(&block[32], 87 + 13, 20, 0x33333);
  // The stream offset is counted per bundle as (0x1000 + bundle start) / 16, so bundle 0 uses
  // 0x100 and bundle 1 uses 0x101. A slot's 20-bit field at its start + 13 loses that amount only
  // when the 4-bit field at start + 37 holds 5.
  Run(StandardFilterItanium, block, 0, 0, 0x1000);  // stream offset 0x100 per bundle
  EXPECT_EQ(GetField(m, 87 + 13, 20), 0x12345u - 0x100u);
  EXPECT_EQ(GetField(m, 87 + 37, 4), 5u);
  EXPECT_EQ(GetField(m, 46 + 13, 20), 0x11111u);
  // 0x3 - 0x101 is negative, so the result wraps within the 20-bit field.
  EXPECT_EQ(GetField(m + 16, 5 + 13, 20), (0x00003u - 0x101u) & 0xFFFFF);
  EXPECT_EQ(GetField(m + 16, 46 + 13, 20), 0x22222u);
  EXPECT_EQ(GetField(m + 32, 87 + 13, 20), 0x33333u);

  std::vector<uint8_t> small(21, 0);
  small[0] = 0x10;
  SetField(&small[0], 87 + 37, 4, 5);
  SetField(&small[0], 87 + 13, 20, 0x12345);
  // With size 21 the bound size - 21 is 0, so no bundle is examined.
  Run(StandardFilterItanium, small, 0, 0, 0x1000);
  EXPECT_EQ(Result(), small);
}

TEST_F(StandardFilters, DeltaChannels) {
  // r0 is the channel count. Output follows the 3-byte source, hence offset 3. Each byte is the
  // previous output minus the source byte: 0 - 1, 0xFF - 1, 0xFE - 1.
  Run(StandardFilterDelta, {1, 1, 1}, 1);
  EXPECT_EQ(ResultOffset(), 3u);
  EXPECT_EQ(Result(), (std::vector<uint8_t>{0xFF, 0xFE, 0xFD}));
  // Two channels: the source holds channel 0's bytes, then channel 1's.
  Run(StandardFilterDelta, {0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE}, 2);
  // Channel 0 (0xFF, 0xFF, 0xFE) gives 1, 2, 4 at positions 0, 2 and 4. Channel 1 (0xFE, 0xFF,
  // 0xFE) gives 2, 3, 5 at positions 1, 3 and 5.
  EXPECT_EQ(Result(), (std::vector<uint8_t>{1, 2, 2, 3, 4, 5}));
}

TEST_F(StandardFilters, UpcaseUnfolds) {
  // A 2 followed by 2 is a literal 2. Followed by another byte, it stands for that byte minus 32,
  // so 'b' becomes 'B' and 0x10 wraps to 0xF0. Three pairs collapse, so 8 source bytes give 5.
  Run(StandardFilterUpcase, {'a', 2, 2, 2, 'b', 'c', 2, 0x10});
  EXPECT_EQ(ResultOffset(), 8u);
  EXPECT_EQ(Result(), (std::vector<uint8_t>{'a', 2, 'B', 'c', 0xF0}));
}

TEST_F(StandardFilters, DataFiltersSetTheOffsetBeforeTheLimit) {
  for (StandardFilterKind kind : {StandardFilterRgb, StandardFilterAudio, StandardFilterDelta}) {
    SetUp();
    // With a nonzero first source byte, any transform would write a nonzero first output byte at
    // 0x1E000.
    m[0] = 7;
    // Twice 0x1E000 is 0x3C000, the address in r3. These kinds still write the offset but
    // transform nothing.
    Run(kind, 0x1E000, 3, 0, 0);
    EXPECT_EQ(ResultOffset(), 0x1E000u) << kind;
    EXPECT_EQ(ResultLength(), 0x1E000u) << kind;
    EXPECT_EQ(m[0x1E000], 0) << kind;  // nothing transformed
  }
  SetUp();
  // Upcase at this size does not even move the offset.
  Run(StandardFilterUpcase, 0x1E000, 0, 0, 0);
  EXPECT_EQ(ResultOffset(), 0u);
}

TEST_F(StandardFilters, FirstSampleOfEachChannelIsNegated) {
  // Rgb and Audio start every channel with prediction 0.
  Run(StandardFilterAudio, {1, 2, 3, 4}, 2);
  EXPECT_EQ(ResultOffset(), 4u);
  // Channel 0 holds source bytes 1 and 2, and channel 1 holds 3 and 4, so the outputs are 0 - 1
  // and 0 - 3.
  EXPECT_EQ(m[4], 0xFF);  // channel 0, source byte 1
  EXPECT_EQ(m[5], 0xFD);  // channel 1 starts at source byte 3
  // Outputs 6, 7 and 8 are 0 minus 1, 3 and 5, the first byte of each two-byte channel.
  Run(StandardFilterRgb, {1, 2, 3, 4, 5, 6}, 9, 100);
  EXPECT_EQ(m[6], 0xFF);
  EXPECT_EQ(m[7], 0xFD);
  EXPECT_EQ(m[8], 0xFB);
}

TEST_F(StandardFilters, HostileParametersStayInsideMemory) {
  std::vector<uint8_t> block(3000);
  for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 7);
  // These values hit zero, small counts, the sign boundary and near-maximum values. The runs below
  // assert nothing themselves; they pair every value for r0 and r1 so that an access outside the
  // buffer gets exercised.
  const uint32_t values[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFD};
  for (uint32_t a : values) {
    for (uint32_t b : values) {
      Run(StandardFilterRgb, block, a, b);
      Run(StandardFilterAudio, block, a, b);
      Run(StandardFilterDelta, block, a, b);
    }
    // A negative size does nothing.
    Run(StandardFilterRgb, 0xFFFFFFF0, a, a, 0);
    Run(StandardFilterDelta, 0x80000000, a, 0, 0);
    Run(StandardFilterUpcase, 0xFFFFFFFF, 0, 0, 0);
    Run(StandardFilterE8, 0x80000000, 0, 0, a);
    Run(StandardFilterItanium, 0xFFFFFFFF, 0, 0, a);
  }
  // Rgb skips post-pass positions before the block.
  // Channels decode to D = -10, -30, -50, -30, -70, -110; firstPos -2 starts at 1.
  Run(StandardFilterRgb, {10, 20, 30, 40, 50, 60}, 9, 0xFFFFFFFE);
  EXPECT_EQ(m[6 + 0], uint8_t(-10));
  EXPECT_EQ(m[6 + 1], uint8_t(-30 - 50));   // D[1] += D[2]
  EXPECT_EQ(m[6 + 3], uint8_t(-30 - 50));   // D[3] += D[2]
}

}  // namespace

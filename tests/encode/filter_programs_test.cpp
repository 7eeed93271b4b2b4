// Generated standard-filter program bytes: length, CRC32 and check byte as the decoder wants.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "encode/filter_programs.h"

namespace {

// XOR of every byte. It is zero exactly when byte 0 equals the XOR of all the others.
uint8_t XorOfAll(const std::vector<uint8_t>& v) {
  uint8_t x = 0;
  for (uint8_t b : v) x ^= b;
  return x;
}

// Each generated program must have the signature's length and CRC32, a zero XOR check, and be
// recognised as its own kind.
TEST(FilterPrograms, EveryStandardProgramMatchesItsSignature) {
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    std::vector<uint8_t> code;
    ASSERT_TRUE(StandardFilterProgram(s.kind, &code)) << s.kind;
    EXPECT_EQ(code.size(), s.length);
    EXPECT_EQ(Crc32Of(code.data(), code.size()), s.crc);
    EXPECT_EQ(XorOfAll(code), 0) << "byte 0 must equal the XOR of bytes 1..n-1";
    EXPECT_EQ(RecognizeStandardFilter(code.data(), uint32_t(code.size())), s.kind);
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(StandardFilterProgram(StandardFilterNone, &none));
  // A raw kind value of 8 is refused as well.
  EXPECT_FALSE(StandardFilterProgram(StandardFilterKind(8), &none));
}

TEST(FilterPrograms, SolverHitsArbitraryTargets) {
  std::mt19937 rng(11);
  // Lengths run from 6 to 305 with random CRC targets; every fourth round asks for a random XOR of
  // all bytes instead of zero.
  for (int round = 0; round < 40; round++) {
    uint32_t length = 6 + rng() % 300;
    uint32_t crc = rng();
    uint8_t mismatch = round % 4 == 0 ? uint8_t(rng()) : 0;
    std::vector<uint8_t> filler(length);
    for (auto& b : filler) b = uint8_t(rng());
    std::vector<uint8_t> code;
    // Solves for a program of the given length whose CRC32 is crc and whose bytes XOR to mismatch,
    // keeping the filler.
    ASSERT_TRUE(SolveProgramBytes(length, crc, filler, &code, mismatch));
    ASSERT_EQ(code.size(), length);
    EXPECT_EQ(Crc32Of(code.data(), length), crc);
    EXPECT_EQ(XorOfAll(code), mismatch);
    // The filler survives between byte 0 and the solved tail.
    for (uint32_t i = 1; i + 5 < length; i++) ASSERT_EQ(code[i], filler[i - 1]);
  }
  std::vector<uint8_t> code;
  // Length 5 is refused. The rounds above start at 6, and their filler check stops five bytes
  // before the end.
  EXPECT_FALSE(SolveProgramBytes(5, 0, std::vector<uint8_t>(5), &code));
}

}  // namespace

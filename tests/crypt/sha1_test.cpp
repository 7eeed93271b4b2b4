/*
 * Checks the SHA-1 hasher against standard digests, once with CPU acceleration allowed and once
 * without, and checks that splitting input across several Update calls gives the same digest. Each
 * hash runs Init, then Update, then Final, whose five state words DigestBytes turns into the
 * 20-byte digest, big-endian as the "abc" words show. Further tests pin down how an Update with
 * keep set to false overwrites whole caller blocks in place with schedule words without changing
 * the digest. A last test checks that the SHA extension block function matches the portable one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/sha1.h"
#include "hex.h"

namespace {

// Final must come after all Updates; the hex string is what the expected digests are compared
// against.
std::string DigestHex(Sha1& sha) {
  uint32_t words[5];
  uint8_t bytes[20];
  sha.Final(words);
  Sha1::DigestBytes(words, bytes);
  return ToHex(bytes, 20);
}

std::string HashOf(const std::string& text) {
  Sha1 sha;
  sha.Init();
  sha.Update(text.data(), text.size());
  return DigestHex(sha);
}

}  // namespace

TEST(Sha1, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    for (const Case& c : cases) EXPECT_EQ(HashOf(c.input), c.digest) << c.input.size() << " " << accelerated;
  }
  // Acceleration is a process-wide setting, so it is switched back on here or later tests would
  // inherit the portable path.
  CryptSetAccelerationAllowed(true);
}

TEST(Sha1, DigestWordsAreTheStateWords) {
  Sha1 sha;
  sha.Init();
  sha.Update("abc", 3);
  uint32_t words[5];
  sha.Final(words);
  EXPECT_EQ(words[0], 0xa9993e36u);
  EXPECT_EQ(words[4], 0x9cd0d89du);
}

TEST(Sha1, SplitUpdatesMatchOneUpdate) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
  Sha1 whole;
  whole.Init();
  whole.Update(data.data(), data.size());
  const std::string expected = DigestHex(whole);
  // Split points cover empty pieces, the 55-byte padding edge, both sides of a 64-byte block edge
  // and pieces spanning several blocks; splits that would run past the 300 bytes are skipped.
  for (size_t a : {0, 1, 55, 63, 64, 65, 128, 200}) {
    for (size_t b : {0, 3, 64, 70}) {
      if (a + b > data.size()) continue;
      Sha1 sha;
      sha.Init();
      sha.Update(data.data(), a);
      sha.Update(data.data() + a, b);
      sha.Update(data.data() + a + b, data.size() - a - b);
      EXPECT_EQ(DigestHex(sha), expected) << a << " " << b;
    }
  }
}

// A block taken straight from the caller's data is left holding W[64..79] of its schedule.
TEST(Sha1, RewriteLeavesTheLastScheduleWords) {
  uint8_t block[64];
  for (int i = 0; i < 64; i++) block[i] = uint8_t(i);
  Sha1RewriteBlock(block);
  EXPECT_EQ(ToHex(block, 64),
            "ab580bf8e91a49ba8c9f6d7ed04034a4536f7f433e02122e270713339e26bb039f91a7a9c6c0eee8a6a18e8977284f10"
            "cadc4254bcaa3422f7ea6a77a41878c4");
}

TEST(Sha1, KeepInputDecidesWhetherDirectBlocksAreRewritten) {
  // Offsets: how many bytes are already buffered before the 200-byte update.
  for (size_t buffered : {0, 10, 63}) {
    std::vector<uint8_t> original(200);
    for (size_t i = 0; i < original.size(); i++) original[i] = uint8_t(i * 13 + 1);
    std::string digests[2];
    for (bool keep : {true, false}) {
      std::vector<uint8_t> data = original;
      Sha1 sha;
      sha.Init();
      sha.Update(original.data(), buffered);
      // Update may rewrite whole blocks of data when keep is false, so it hashes the copy while
      // original stays the reference.
      sha.Update(data.data(), data.size(), keep);
      // The bool indexes the array: slot 0 holds the in-place run, slot 1 the kept one.
      digests[keep] = DigestHex(sha);
      std::vector<uint8_t> expected = original;
      if (!keep) {
        // The first 64 - buffered bytes complete the internal buffer; whole blocks after them
        // are transformed where they lie.
        for (size_t off = 64 - buffered; off + 64 <= expected.size(); off += 64) Sha1RewriteBlock(&expected[off]);
      }
      EXPECT_EQ(data, expected) << buffered << " keep=" << keep;
    }
    // Rewriting blocks in place must not change the digest.
    EXPECT_EQ(digests[0], digests[1]);
  }
}

TEST(Sha1, ShaExtensionsMatchPortableTransform) {
  if (!CpuHasShaNi()) GTEST_SKIP() << "no SHA extensions";
  std::mt19937 rng(5);
  std::vector<uint8_t> data(64 * 37);
  for (auto& b : data) b = uint8_t(rng());
  uint32_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 5};
  Sha1BlocksPortable(a, data.data(), 37);
  // Both start from the same arbitrary state, not the SHA-1 initial values, so only the 37-block
  // transform itself is compared.
  Sha1BlocksShaNi(b, data.data(), 37);
  EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
}

/*
 * Tests the AES-128 CBC cipher context against published block and chaining vectors, on both the
 * accelerated and the table-driven path, which CryptSetAccelerationAllowed selects for the whole
 * process. It also checks that a run split over several calls carries the chain across them and
 * that a trailing partial block is left uncounted and untouched. The AES-instruction routines must
 * agree with the portable ones block for block. Each test that switches the path turns
 * acceleration back on at its end, so later tests see the default.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cipher.h"
#include "crypt/cpu_features.h"
#include "hex.h"

namespace {

// The same seed gives the same bytes, so the inputs repeat exactly across runs and across both
// paths.
std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

}  // namespace

// Single blocks with a zero IV: the CBC step reduces to the bare cipher.
TEST(Aes, StandardBlockVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
  };
  const uint8_t zeroIv[16] = {};
  // The switch is global, so each pass runs all cases through one path.
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    for (const Case& c : cases) {
      std::vector<uint8_t> key = FromHex(c.key), block = FromHex(c.plain);
      CipherContext cipher;
      cipher.SetKey(key.data(), zeroIv);
      EXPECT_EQ(cipher.EncryptInPlace(block.data(), 16), 16u);
      EXPECT_EQ(ToHex(block.data(), 16), c.cipher) << accelerated;
      // SetKey is called again to reset the chaining value to the zero IV before decrypting the
      // block just encrypted.
      cipher.SetKey(key.data(), zeroIv);
      EXPECT_EQ(cipher.DecryptInPlace(block.data(), 16), 16u);
      EXPECT_EQ(ToHex(block.data(), 16), c.plain) << accelerated;
    }
  }
  CryptSetAccelerationAllowed(true);
}

// Four-block CBC example with AES-128, both directions, whole and cut into pieces.
TEST(Aes, CbcVectorAcrossSplitCalls) {
  const std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::vector<uint8_t> cipherText = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  // Every piece is a multiple of 16 bytes, so each call consumes it whole and the next call must
  // continue from the chain the previous one left.
  const std::vector<std::vector<size_t>> cuts = {{64}, {16, 48}, {32, 16, 16}, {16, 16, 16, 16}};
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    for (const auto& pieces : cuts) {
      CipherContext enc, dec;
      enc.SetKey(key.data(), iv.data());
      dec.SetKey(key.data(), iv.data());
      std::vector<uint8_t> data = plain;
      size_t at = 0;
      for (size_t n : pieces) at += enc.EncryptInPlace(&data[at], n);
      EXPECT_EQ(data, cipherText);
      at = 0;
      for (size_t n : pieces) at += dec.DecryptInPlace(&data[at], n);
      EXPECT_EQ(data, plain) << pieces.size() << " " << accelerated;
    }
  }
  CryptSetAccelerationAllowed(true);
}

TEST(Aes, PartialBlockTailIsLeftAlone) {
  const uint8_t key[16] = {1}, iv[16] = {2};
  std::vector<uint8_t> data = Random(40, 1);
  const std::vector<uint8_t> original = data;
  CipherContext cipher;
  cipher.SetKey(key, iv);
  // Of 40 bytes only the two whole blocks, 32 bytes, are processed and counted; the last 8 stay as
  // they were, and 15 or 0 bytes give 0.
  EXPECT_EQ(cipher.DecryptInPlace(data.data(), 40), 32u);
  EXPECT_NE(0, memcmp(data.data(), original.data(), 32));
  EXPECT_EQ(0, memcmp(data.data() + 32, original.data() + 32, 8));
  EXPECT_EQ(cipher.DecryptInPlace(data.data(), 15), 0u);
  EXPECT_EQ(cipher.EncryptInPlace(data.data(), 0), 0u);
}

// The eight-block pipeline and the single-block tail of the accelerated path against the tables.
TEST(Aes, AcceleratedPathMatchesTables) {
  if (!CpuHasAesNi()) GTEST_SKIP() << "no AES instructions";
  AesRoundKeys enc, dec;
  const std::vector<uint8_t> key = Random(16, 2);
  AesExpandEncryptKey(key.data(), enc);
  AesMakeDecryptKeys(enc, dec);
  // The block counts sit below, at and just past multiples of eight, so runs shorter than, equal
  // to and longer than a pipeline batch are all covered.
  for (size_t blocks : {1, 7, 8, 9, 17, 64}) {
    const std::vector<uint8_t> original = Random(16 * blocks, unsigned(blocks));
    uint8_t chainA[16] = {9}, chainB[16] = {9};
    std::vector<uint8_t> a = original, b = original;
    AesCbcEncryptPortable(enc, chainA, a.data(), blocks);
    AesCbcEncryptAesNi(enc, chainB, b.data(), blocks);
    EXPECT_EQ(a, b) << blocks;
    EXPECT_EQ(0, memcmp(chainA, chainB, 16));
    // Decryption continues from the chain left by encryption, so only the agreement of the two
    // paths is checked, not a return to the original bytes.
    AesCbcDecryptPortable(dec, chainA, a.data(), blocks);
    AesCbcDecryptAesNi(dec, chainB, b.data(), blocks);
    EXPECT_EQ(a, b) << blocks;
    EXPECT_EQ(0, memcmp(chainA, chainB, 16));
  }
}

TEST(Aes, RoundTripInUnevenPieces) {
  const std::vector<uint8_t> original = Random(16 * 301, 3);
  const uint8_t key[16] = {7, 7, 7}, iv[16] = {3, 1, 4, 1, 5};
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    std::vector<uint8_t> data = original;
    CipherContext enc, dec;
    enc.SetKey(key, iv);
    dec.SetKey(key, iv);
    EXPECT_EQ(enc.EncryptInPlace(data.data(), data.size()), data.size());
    EXPECT_NE(data, original);
    // Decrypt in pieces of 16 * k blocks so both the pipeline and the tail meet a carried chain.
    size_t at = 0, k = 1;
    while (at < data.size()) {
      size_t n = std::min(16 * k, data.size() - at);
      at += dec.DecryptInPlace(&data[at], n);
      // k cycles 1, 2, ..., 11, then back to 1, so pieces run from 16 to 176 bytes. 4816 is a
      // multiple of 16, so every piece is whole blocks and at always advances.
      k = k % 11 + 1;
    }
    EXPECT_EQ(data, original) << accelerated;
  }
  CryptSetAccelerationAllowed(true);
}

/*
 * Tests how a password and optional salt become an AES key and IV. It checks the byte layout of
 * the derivation input, known answers with and without the in-place rewrite of that input, and the
 * SHA-1 step that performs the rewrite. It also covers the shared cache of derived keys behind
 * CipherContext::PrepareKey. The cache tests use a fixture that wipes the cache around each test,
 * and they compare KeyDerivationCount before and after a call to tell a cache hit from a fresh
 * derivation; they show four slots filled in turn and reused oldest-written first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/cipher.h"
#include "crypt/cpu_features.h"
#include "crypt/derived_key_cache.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"
#include "hex.h"
#include "sys/secure_wipe.h"

namespace {

const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Sixty characters give 120 bytes as UTF-16; with the 8-byte salt that makes the 128-byte input
// used below.
const std::string kSixty = "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij";

struct Derived {
  std::string key, iv;
  bool inputChanged;
};

// Copies the input before deriving, so the result also reports whether derivation wrote into the
// caller's buffer; only the first length bytes are compared.
Derived Derive(const std::string& password, const uint8_t* salt, bool quirkFree) {
  uint8_t input[kMaxDerivationInput], before[kMaxDerivationInput];
  const size_t length = BuildDerivationInput(password.c_str(), salt, input);
  memcpy(before, input, length);
  uint8_t key[16], iv[16];
  DeriveKeyAndIv(input, length, quirkFree, key, iv);
  return {ToHex(key, 16), ToHex(iv, 16), memcmp(before, input, length) != 0};
}

class KeyCacheTest : public ::testing::Test {
 protected:
  // Wiping before and after each test keeps its hits and slot numbers independent of whatever ran
  // earlier.
  void SetUp() override { DerivedKeyCache::WipeAll(); }
  void TearDown() override { DerivedKeyCache::WipeAll(); }
  // Returns one static buffer that every call overwrites, so all returned pointers are the same. A
  // hit or miss for Salt(n) can therefore only come from the salt bytes, not from the pointer.
  static uint8_t* Salt(uint8_t first) {
    static uint8_t salt[8];
    memcpy(salt, kSalt, 8);
    salt[0] = first;
    return salt;
  }
  // Prepares a context and reports whether that cost a derivation.
  static bool Derives(CipherContext& c, const char* password, const uint8_t* salt, bool quirkFree) {
    const uint32_t before = KeyDerivationCount();
    c.PrepareKey(password, salt, quirkFree, false);
    return KeyDerivationCount() != before;
  }
};

}  // namespace

TEST(KeyDerivation, InputIsUtf16PasswordThenSalt) {
  uint8_t input[kMaxDerivationInput];
  // "ab" becomes 61 00 62 00, four bytes of UTF-16 little-endian, followed by the 8 salt bytes, 12
  // in all; with no salt only the 4 remain.
  ASSERT_EQ(BuildDerivationInput("ab", kSalt, input), 12u);
  EXPECT_EQ(ToHex(input, 12), "610062000102030405060708");
  EXPECT_EQ(BuildDerivationInput("ab", nullptr, input), 4u);
  // Only 127 characters of a longer password count.
  EXPECT_EQ(BuildDerivationInput(std::string(200, 'z').c_str(), nullptr, input), 254u);
}

// Known answers from an independent model of the rounds (with and without the in-place rewrite).
TEST(KeyDerivation, KnownAnswers) {
  struct Case {
    std::string password;
    bool salted, quirkFree;
    const char* key;
    const char* iv;
    bool inputChanged;
  } cases[] = {
      {"password", true, true, "41a7563217cfc8193f89bdd55afccb02", "e3ae79bb6f8bc28ea66d55b1858dabf1", false},
      {"password", false, true, "9b64ecb17a232951bb95744bace06808", "35546e4e40bee0d496c6dd6f6837188f", false},
      {kSixty, true, true, "a19366d2d2a29abe60a5ee5cacd49f5b", "e72cbc3815b68798b7d14a8c84abd7d2", false},
      {kSixty, true, false, "f9671d2d6c70e4cba7101e92b495aadd", "e7fe2816257a79dcb7221ad4a6d9edf6", true},
      {std::string(33, 'x'), false, false, "892c6ef6cd511aebae7e1844e50ef3d1", "4fbc6b3b4607870a4b459d258d7baa75",
       true},
  };
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    for (const Case& c : cases) {
      const Derived d = Derive(c.password, c.salted ? kSalt : nullptr, c.quirkFree);
      EXPECT_EQ(d.key, c.key) << c.password.size() << " " << c.quirkFree << " " << accelerated;
      EXPECT_EQ(d.iv, c.iv) << c.password.size() << " " << c.quirkFree << " " << accelerated;
      EXPECT_EQ(d.inputChanged, c.inputChanged) << c.password.size() << " " << c.quirkFree;
    }
  }
  CryptSetAccelerationAllowed(true);
}

// Inputs below 65 bytes never give a round a whole block straight from the input: both settings
// agree. From 65 bytes on the rewrite changes the key.
TEST(KeyDerivation, RewriteMattersOnlyFrom65Bytes) {
  struct Case {
    std::string password;
    bool salted;
    bool keysDiffer;
  } cases[] = {
      {"password", true, false},               // L = 24
      {std::string(28, 'p'), true, false},     // L = 64
      {std::string(32, 'p'), false, false},    // L = 64
      {std::string(29, 'p'), true, true},      // L = 66
      {std::string(33, 'p'), false, true},     // L = 66
  };
  for (const Case& c : cases) {
    const uint8_t* salt = c.salted ? kSalt : nullptr;
    // Each password is derived both ways. The clean setting never touches the input, while the
    // quirky one changes the key and the input exactly when L is 65 or more.
    const Derived quirky = Derive(c.password, salt, false), clean = Derive(c.password, salt, true);
    EXPECT_EQ(quirky.key != clean.key, c.keysDiffer) << c.password.size();
    EXPECT_EQ(quirky.inputChanged, c.keysDiffer) << c.password.size();
    EXPECT_FALSE(clean.inputChanged);
  }
}

// A 60-character password with salt (L = 128): the first round already takes bytes 64..127
// straight from the input, and only with the rewrite allowed are they changed.
TEST(KeyDerivation, FirstRoundRewritesTheSecondBlockOfA128ByteInput) {
  for (bool keepInput : {true, false}) {
    uint8_t input[kMaxDerivationInput], before[kMaxDerivationInput];
    ASSERT_EQ(BuildDerivationInput(kSixty.c_str(), kSalt, input), 128u);
    memcpy(before, input, 128);
    Sha1 sha;
    sha.Init();
    // The third argument keeps the input. With it false, hashing leaves bytes 0..63 alone but
    // rewrites bytes 64..127.
    sha.Update(input, 128, keepInput);
    EXPECT_EQ(0, memcmp(input, before, 64));
    EXPECT_EQ(memcmp(input + 64, before + 64, 64) != 0, !keepInput);
  }
}

TEST_F(KeyCacheTest, SamePasswordAndSaltDeriveOnce) {
  CipherContext a, b;
  EXPECT_TRUE(Derives(a, "secret", kSalt, true));
  EXPECT_FALSE(Derives(b, "secret", kSalt, true));
  EXPECT_EQ(0, memcmp(a.DerivedKey(), b.DerivedKey(), 16));
  EXPECT_EQ(0, memcmp(a.DerivedIv(), b.DerivedIv(), 16));
  // Each part of the entry must match: password, salt presence, salt bytes, quirk-free flag.
  EXPECT_TRUE(Derives(b, "secreT", kSalt, true));
  EXPECT_TRUE(Derives(b, "secret", nullptr, true));
  EXPECT_TRUE(Derives(b, "secret", Salt(9), true));
  // Four misses so far (the first, "secreT", no salt, salt 9) filled slots 0 to 3, and the
  // next-slot counter has wrapped to 0.
  EXPECT_EQ(DerivedKeyCache::NextSlot(), 0);
  EXPECT_TRUE(Derives(b, "secret", kSalt, false));  // overwrote slot 0
  // Slot 0 held "secret" with kSalt and quirk-free on, so that entry is gone and the key is
  // derived again.
  EXPECT_TRUE(Derives(b, "secret", kSalt, true));
}

TEST_F(KeyCacheTest, PasswordsAreNeverKeptInTheCache) {
  CipherContext c;
  const std::string password = "correct horse battery staple";
  EXPECT_TRUE(Derives(c, password.c_str(), kSalt, true));
  EXPECT_FALSE(Derives(c, password.c_str(), kSalt, true));  // found again through its digest
  size_t size = 0;
  const char* memory = static_cast<const char*>(DerivedKeyCache::Memory(&size));
  // The raw cache memory is searched for a word of the password to show that no plaintext copy is
  // stored.
  EXPECT_EQ(std::string(memory, size).find("horse"), std::string::npos);
}

TEST_F(KeyCacheTest, FifthSaltEvictsTheOldestWrittenSlot) {
  CipherContext c;
  for (uint8_t s = 1; s <= 5; s++) EXPECT_TRUE(Derives(c, "pw", Salt(s), true)) << int(s);
  // Salts 1 to 4 took slots 0 to 3, and salt 5 replaced salt 1 in slot 0.
  EXPECT_EQ(DerivedKeyCache::NextSlot(), 1);
  for (uint8_t s = 2; s <= 5; s++) EXPECT_FALSE(Derives(c, "pw", Salt(s), true)) << int(s);
  EXPECT_TRUE(Derives(c, "pw", Salt(1), true));  // gone; now replaces salt 2 in slot 1
  EXPECT_TRUE(Derives(c, "pw", Salt(2), true));
}

TEST_F(KeyCacheTest, EmptyPasswordAndLegacyLeaveTheContextAsItWas) {
  CipherContext c;
  c.PrepareKey("first", kSalt, true, false);
  const std::string key = ToHex(c.DerivedKey(), 16);
  const uint32_t before = KeyDerivationCount();
  // An empty password, and the legacy flag set as the last argument, both return without deriving
  // and keep the key derived from "first".
  c.PrepareKey("", kSalt, true, false);
  c.PrepareKey("other", kSalt, true, true);
  EXPECT_EQ(KeyDerivationCount(), before);
  EXPECT_EQ(ToHex(c.DerivedKey(), 16), key);
}

TEST_F(KeyCacheTest, PasswordRoundTripAndWrongPassword) {
  std::vector<uint8_t> data(16 * 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
  const std::vector<uint8_t> original = data;
  CipherContext writer;
  writer.PrepareKey("Pa55 word", kSalt, true, false);
  writer.EncryptInPlace(data.data(), data.size());
  std::vector<uint8_t> copy = data;
  CipherContext reader;
  reader.PrepareKey("Pa55 word", kSalt, true, false);
  reader.DecryptInPlace(data.data(), data.size());
  EXPECT_EQ(data, original);
  CipherContext wrong;
  // A one-letter case change gives a different key, so the same ciphertext decrypts to other
  // bytes.
  wrong.PrepareKey("Pa55 Word", kSalt, true, false);
  wrong.DecryptInPlace(copy.data(), copy.size());
  EXPECT_NE(copy, original);
}

TEST_F(KeyCacheTest, WipeClearsCacheAndContext) {
  CipherContext c;
  c.PrepareKey("secret", kSalt, true, false);
  DerivedKeyCache::WipeAll();
  EXPECT_EQ(DerivedKeyCache::NextSlot(), 0);
  CipherContext d;
  // After WipeAll, the same password and salt must be derived again.
  EXPECT_TRUE(Derives(d, "secret", kSalt, true));
  c.Wipe();
  const uint8_t zero[16] = {};
  EXPECT_EQ(0, memcmp(c.DerivedKey(), zero, 16));
  uint8_t buf[5] = {1, 2, 3, 4, 5};
  // Only the first 4 bytes are zeroed; the untouched fifth byte shows the wipe stays within the
  // length given.
  SecureWipe(buf, 4);
  EXPECT_EQ(ToHex(buf, 5), "0000000005");
}

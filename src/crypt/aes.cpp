/*
 * Implements AES-128 in CBC mode: key expansion, decryption keys for the equivalent inverse
 * cipher, and portable table-driven block routines. On x86 builds they switch to AES-NI when
 * CpuHasAesNi reports it. The S-boxes and round tables are built by constexpr code, so they are
 * constants in the binary. A caller expands a key with AesExpandEncryptKey, derives decryption
 * keys with AesMakeDecryptKeys, and then calls AesCbcEncrypt or AesCbcDecrypt. The portable
 * routines leave chain at the last ciphertext block, so consecutive calls continue one stream.
 */
#include "crypt/aes.h"

#include <bit>
#include <cstring>

#include "crypt/cpu_features.h"
#include "sys/secure_wipe.h"

namespace {

// ---- tables, computed at compile time from the arithmetic of GF(2^8) ----------------------

constexpr uint8_t Xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication in GF(2^8): each set bit of b adds the current a, and Xtime doubles
// a for the next bit. For example, Mul(s, 3) is s ^ Xtime(s).
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return r;
}

struct Sboxes {
  uint8_t forward[256];
  uint8_t inverse[256];
};

constexpr Sboxes BuildSboxes() {
  Sboxes t{};
  // Walk the multiplicative group with generator 3: p runs over 3^i, q over its inverse 3^-i.
  uint8_t p = 1, q = 1;
  do {
    p = uint8_t(p ^ Xtime(p));  // p * 3
    q ^= uint8_t(q << 1);       // q / 3
    q ^= uint8_t(q << 2);
    q ^= uint8_t(q << 4);
    if (q & 0x80) q ^= 0x09;
    // x is q xored with its left rotations by 1 to 4 bits, the affine step applied to the inverse
    // of p; adding 0x63 gives S(p).
    const uint8_t x = uint8_t(q ^ ((q << 1) | (q >> 7)) ^ ((q << 2) | (q >> 6)) ^ ((q << 3) | (q >> 5)) ^
                              ((q << 4) | (q >> 4)));
    t.forward[p] = uint8_t(x ^ 0x63);
  } while (p != 1);
  // 0 has no inverse, so its entry is set directly.
  t.forward[0] = 0x63;
  // The inverse S-box comes from inverting the forward permutation.
  for (int i = 0; i < 256; i++) t.inverse[t.forward[i]] = uint8_t(i);
  return t;
}

constexpr Sboxes kSboxes = BuildSboxes();

// Round tables, one per byte position (big-endian words); each is the first rotated right by 8
// bits per position. Builds for size (the module, whose processors nearly all have the AES
// instructions) keep the first table only and rotate as they read. The encryption and the
// decryption tables are separate objects, so a program that only decrypts links no encryption
// table.
#if defined(__OPTIMIZE_SIZE__)
constexpr int kTableCount = 1;
#else
constexpr int kTableCount = 4;
#endif

struct RoundTables {
  uint32_t t[kTableCount][256];

  template <int position>
  uint32_t At(uint32_t i) const {
    // Rotating the single table right by 8 bits per position gives the same word that table k
    // holds in full builds.
    if constexpr (kTableCount == 1) return std::rotr(t[0][i], 8 * position);
    else return t[position][i];
  }
};

constexpr RoundTables BuildRoundTables(bool inverse) {
  RoundTables r{};
  for (int i = 0; i < 256; i++) {
    uint32_t w;
    if (!inverse) {
      const uint8_t s = kSboxes.forward[i];  // SubBytes + MixColumns
      // From the top byte down the word is (2s, s, s, 3s), one MixColumns column for a single
      // input byte; the rotations give the other rows.
      w = uint32_t(Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | Mul(s, 3);
    } else {
      const uint8_t v = kSboxes.inverse[i];  // InvSubBytes + InvMixColumns
      // The InvMixColumns coefficients 14, 9, 13 and 11, applied to the inverse S-box value.
      w = uint32_t(Mul(v, 14)) << 24 | uint32_t(Mul(v, 9)) << 16 | uint32_t(Mul(v, 13)) << 8 | Mul(v, 11);
    }
    for (int k = 0; k < kTableCount; k++) r.t[k][i] = std::rotr(w, 8 * k);
  }
  return r;
}

constexpr RoundTables kEncryptTables = BuildRoundTables(false);
constexpr RoundTables kDecryptTables = BuildRoundTables(true);
// Successive doublings of 1 in GF(2^8); after 0x80 the reduction gives 0x1B, then 0x36.
constexpr uint8_t kRoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// A wrong table construction fails the build on these entries.
static_assert(kSboxes.forward[0x00] == 0x63 && kSboxes.forward[0x53] == 0xED && kSboxes.inverse[0x63] == 0x00);

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  return uint32_t(kSboxes.forward[w >> 24]) << 24 | uint32_t(kSboxes.forward[(w >> 16) & 0xFF]) << 16 |
         uint32_t(kSboxes.forward[(w >> 8) & 0xFF]) << 8 | kSboxes.forward[w & 0xFF];
}

// InvMixColumns of one column through the tables: td[k][sbox[b]] is InvMixColumns of b alone.
inline uint32_t InvMixColumn(uint32_t w) {
  const auto& td = kDecryptTables;
  const uint8_t* sb = kSboxes.forward;
  // Feeding sb[b] cancels the inverse S-box that the table includes, leaving InvMixColumns of the
  // raw byte b.
  return td.At<0>(sb[w >> 24]) ^ td.At<1>(sb[(w >> 16) & 0xFF]) ^ td.At<2>(sb[(w >> 8) & 0xFF]) ^ td.At<3>(sb[w & 0xFF]);
}

struct WordKeys {
  uint32_t w[44];
};

void ToWords(const AesRoundKeys& keys, WordKeys& out) {
  // Loads the 11 round keys of 16 bytes big-endian, so word 4r+c is column c of round r.
  for (int i = 0; i < 44; i++) out.w[i] = LoadBe32(&keys.rk[i / 4][4 * (i % 4)]);
}

inline void EncryptBlock(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const auto& te = kEncryptTables;
  // The initial AddRoundKey.
  uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
#if !defined(__OPTIMIZE_SIZE__)
#pragma GCC unroll 9
#endif
  for (int r = 1; r < 10; r++) {
    rk += 4;
    // Column c takes row k from column (c+k) mod 4, which folds ShiftRows into the lookups. The
    // tables add SubBytes and MixColumns, and rk adds the round key.
    const uint32_t t0 = te.At<0>(s0 >> 24) ^ te.At<1>((s1 >> 16) & 0xFF) ^ te.At<2>((s2 >> 8) & 0xFF) ^ te.At<3>(s3 & 0xFF) ^ rk[0];
    const uint32_t t1 = te.At<0>(s1 >> 24) ^ te.At<1>((s2 >> 16) & 0xFF) ^ te.At<2>((s3 >> 8) & 0xFF) ^ te.At<3>(s0 & 0xFF) ^ rk[1];
    const uint32_t t2 = te.At<0>(s2 >> 24) ^ te.At<1>((s3 >> 16) & 0xFF) ^ te.At<2>((s0 >> 8) & 0xFF) ^ te.At<3>(s1 & 0xFF) ^ rk[2];
    const uint32_t t3 = te.At<0>(s3 >> 24) ^ te.At<1>((s0 >> 16) & 0xFF) ^ te.At<2>((s1 >> 8) & 0xFF) ^ te.At<3>(s2 & 0xFF) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The last round has no MixColumns, so bare S-box bytes are used.
  rk += 4;
  const uint8_t* sb = kSboxes.forward;
  StoreBe32(out, (uint32_t(sb[s0 >> 24]) << 24 | uint32_t(sb[(s1 >> 16) & 0xFF]) << 16 |
                  uint32_t(sb[(s2 >> 8) & 0xFF]) << 8 | sb[s3 & 0xFF]) ^ rk[0]);
  StoreBe32(out + 4, (uint32_t(sb[s1 >> 24]) << 24 | uint32_t(sb[(s2 >> 16) & 0xFF]) << 16 |
                      uint32_t(sb[(s3 >> 8) & 0xFF]) << 8 | sb[s0 & 0xFF]) ^ rk[1]);
  StoreBe32(out + 8, (uint32_t(sb[s2 >> 24]) << 24 | uint32_t(sb[(s3 >> 16) & 0xFF]) << 16 |
                      uint32_t(sb[(s0 >> 8) & 0xFF]) << 8 | sb[s1 & 0xFF]) ^ rk[2]);
  StoreBe32(out + 12, (uint32_t(sb[s3 >> 24]) << 24 | uint32_t(sb[(s0 >> 16) & 0xFF]) << 16 |
                       uint32_t(sb[(s1 >> 8) & 0xFF]) << 8 | sb[s2 & 0xFF]) ^ rk[3]);
}

inline void DecryptBlock(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const auto& td = kDecryptTables;
  uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
#if !defined(__OPTIMIZE_SIZE__)
#pragma GCC unroll 9
#endif
  for (int r = 1; r < 10; r++) {
    rk += 4;
    // Rows are read from column (c−k) mod 4, which undoes ShiftRows. The keys must come from
    // AesMakeDecryptKeys, because InvMixColumns here comes before each round key is added.
    const uint32_t t0 = td.At<0>(s0 >> 24) ^ td.At<1>((s3 >> 16) & 0xFF) ^ td.At<2>((s2 >> 8) & 0xFF) ^ td.At<3>(s1 & 0xFF) ^ rk[0];
    const uint32_t t1 = td.At<0>(s1 >> 24) ^ td.At<1>((s0 >> 16) & 0xFF) ^ td.At<2>((s3 >> 8) & 0xFF) ^ td.At<3>(s2 & 0xFF) ^ rk[1];
    const uint32_t t2 = td.At<0>(s2 >> 24) ^ td.At<1>((s1 >> 16) & 0xFF) ^ td.At<2>((s0 >> 8) & 0xFF) ^ td.At<3>(s3 & 0xFF) ^ rk[2];
    const uint32_t t3 = td.At<0>(s3 >> 24) ^ td.At<1>((s2 >> 16) & 0xFF) ^ td.At<2>((s1 >> 8) & 0xFF) ^ td.At<3>(s0 & 0xFF) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* ib = kSboxes.inverse;
  StoreBe32(out, (uint32_t(ib[s0 >> 24]) << 24 | uint32_t(ib[(s3 >> 16) & 0xFF]) << 16 |
                  uint32_t(ib[(s2 >> 8) & 0xFF]) << 8 | ib[s1 & 0xFF]) ^ rk[0]);
  StoreBe32(out + 4, (uint32_t(ib[s1 >> 24]) << 24 | uint32_t(ib[(s0 >> 16) & 0xFF]) << 16 |
                      uint32_t(ib[(s3 >> 8) & 0xFF]) << 8 | ib[s2 & 0xFF]) ^ rk[1]);
  StoreBe32(out + 8, (uint32_t(ib[s2 >> 24]) << 24 | uint32_t(ib[(s1 >> 16) & 0xFF]) << 16 |
                      uint32_t(ib[(s0 >> 8) & 0xFF]) << 8 | ib[s3 & 0xFF]) ^ rk[2]);
  StoreBe32(out + 12, (uint32_t(ib[s3 >> 24]) << 24 | uint32_t(ib[(s2 >> 16) & 0xFF]) << 16 |
                       uint32_t(ib[(s1 >> 8) & 0xFF]) << 8 | ib[s0 & 0xFF]) ^ rk[3]);
}

}  // namespace

void AesExpandEncryptKey(const uint8_t key[16], AesRoundKeys& out) {
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadBe32(key + 4 * i);
  // Every fourth word rotates the previous word left by 8 bits, substitutes its bytes and adds a
  // round constant; w[4] uses kRoundConstants[0].
  for (int i = 4; i < 44; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(kRoundConstants[i / 4 - 1]) << 24);
    w[i] = w[i - 4] ^ t;
  }
  for (int i = 0; i < 44; i++) StoreBe32(&out.rk[i / 4][4 * (i % 4)], w[i]);
  SecureWipe(w, sizeof(w));
}

void AesMakeDecryptKeys(const AesRoundKeys& encrypt, AesRoundKeys& out) {
  AesRoundKeys tmp;
  // Round keys are taken in reverse order. The first and last stay as they are, and the middle
  // ones are passed through InvMixColumn, as DecryptBlock's order needs.
  memcpy(tmp.rk[0], encrypt.rk[10], 16);
  memcpy(tmp.rk[10], encrypt.rk[0], 16);
  for (int r = 1; r < 10; r++) {
    for (int c = 0; c < 4; c++) StoreBe32(&tmp.rk[r][4 * c], InvMixColumn(LoadBe32(&encrypt.rk[10 - r][4 * c])));
  }
  out = tmp;  // `out` may be `encrypt`
  SecureWipe(&tmp, sizeof(tmp));
}

void AesCbcDecryptPortable(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  WordKeys words;
  ToWords(keys, words);
  uint8_t cipher[16], plain[16];
  for (; blocks > 0; blocks--, data += 16) {
    // The ciphertext is saved before the in-place overwrite, because it becomes the next block's
    // chain value.
    memcpy(cipher, data, 16);
    DecryptBlock(words.w, cipher, plain);
    for (int i = 0; i < 16; i++) data[i] = uint8_t(plain[i] ^ chain[i]);
    memcpy(chain, cipher, 16);
  }
  SecureWipe(&words, sizeof(words));
  SecureWipe(plain, sizeof(plain));
}

void AesCbcEncryptPortable(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  WordKeys words;
  ToWords(keys, words);
  uint8_t block[16];
  for (; blocks > 0; blocks--, data += 16) {
    // Each plaintext block is xored with the previous ciphertext, or the starting vector, and then
    // encrypted in place.
    for (int i = 0; i < 16; i++) block[i] = uint8_t(data[i] ^ chain[i]);
    EncryptBlock(words.w, block, data);
    memcpy(chain, data, 16);
  }
  SecureWipe(&words, sizeof(words));
  SecureWipe(block, sizeof(block));
}

void AesCbcDecrypt(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
#if defined(__i386__) || defined(__x86_64__)
  // The check is made at run time; without AES-NI the portable code runs.
  if (CpuHasAesNi()) return AesCbcDecryptAesNi(keys, chain, data, blocks);
#endif
  AesCbcDecryptPortable(keys, chain, data, blocks);
}

void AesCbcEncrypt(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
#if defined(__i386__) || defined(__x86_64__)
  if (CpuHasAesNi()) return AesCbcEncryptAesNi(keys, chain, data, blocks);
#endif
  AesCbcEncryptPortable(keys, chain, data, blocks);
}

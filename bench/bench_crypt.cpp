// Key derivation and AES-128-CBC throughput against OpenSSL doing the same work.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypt/cipher.h"
#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Returns this thread's CPU time in seconds, joining the whole seconds and the nanoseconds into
// one double.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time of this thread: the machine is shared, and waiting for a core is not our cost.
template <typename F>
double Seconds(F&& f) {
  const double t0 = ThreadSeconds();
  f();
  return ThreadSeconds() - t0;
}

// Best times of two contenders, run alternately so that both meet the same machine load.
template <typename A, typename B>
void BestOfAlternating(int repeats, A&& a, B&& b, double* bestA, double* bestB) {
  *bestA = *bestB = 1e9;
  // Each repeat runs a and then b, so a slow spell on the machine tends to hit both. The starting
  // value of 1e9 seconds is replaced by the first real time.
  for (int i = 0; i < repeats; i++) {
    const double ta = Seconds(a), tb = Seconds(b);
    if (ta < *bestA) *bestA = ta;
    if (tb < *bestB) *bestB = tb;
  }
}

// Each benchmark stores one byte of its result here. Because the variable is volatile, the
// compiler cannot drop work whose output is otherwise never read.
volatile uint8_t sink;

// The same updates and finalisations as the derivation, on the peer's SHA-1.
void PeerDerive(const uint8_t* input, size_t length, uint8_t key[16], uint8_t iv[16]) {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  uint8_t digest[20];
  // Runs 0x40000 rounds. Each round adds the input and then the low 24 bits of the counter, low
  // byte first. Every 0x4000 rounds (i = 0, 0x4000, … 0x3C000, sixteen times), the last byte of an
  // interim digest fills iv[0] to iv[15] in turn.
  for (uint32_t i = 0; i < 0x40000; i++) {
    SHA1_Update(&ctx, input, length);
    const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    SHA1_Update(&ctx, counter, 3);
    if (i % 0x4000 == 0) {
      // Finalises a copy so that the running context goes on hashing; finalising ctx itself would
      // end the chain.
      SHA_CTX copy = ctx;
      SHA1_Final(digest, &copy);
      iv[i / 0x4000] = digest[19];
    }
  }
  SHA1_Final(digest, &ctx);
  // The key is the first 16 of the 20 digest bytes, with each 4-byte word reversed: key[0..3] =
  // digest[3], digest[2], digest[1], digest[0].
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
  }
}

void BenchDerivation() {
  // quirkFree goes to DeriveKeyAndIv. accelerated decides whether the library may use its hardware
  // SHA-1 path for that case.
  struct Case {
    const char* label;
    const char* password;
    bool quirkFree;
    bool accelerated;
  } cases[] = {
      {"8 chars + salt", "password", true, true},
      {"8 chars + salt, rewrite", "password", false, true},
      {"40 chars + salt", "a long pass phrase of forty characters..", true, true},
      {"8 chars + salt, portable SHA-1", "password", true, false},
  };
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  printf("key derivation (0x40000 rounds)     ours ms   peer ms   ratio\n");
  for (const Case& c : cases) {
    CryptSetAccelerationAllowed(c.accelerated);
    uint8_t input[kMaxDerivationInput];
    const size_t length = BuildDerivationInput(c.password, salt, input);
    uint8_t key[16], iv[16], peerKey[16], peerIv[16];
    double ours, peer;
    BestOfAlternating(
        21,
        [&] {
          // Copies the input into a fresh buffer on every run, so each run starts from the same
          // bytes whatever DeriveKeyAndIv does to its buffer.
          uint8_t work[kMaxDerivationInput];
          memcpy(work, input, length);
          DeriveKeyAndIv(work, length, c.quirkFree, key, iv);
        },
        [&] { PeerDerive(input, length, peerKey, peerIv); }, &ours, &peer);
    // Compares the outputs of the last runs, so a speed row whose key or IV disagrees with the
    // peer is flagged.
    const bool same = memcmp(key, peerKey, 16) == 0 && memcmp(iv, peerIv, 16) == 0;
    // The ratio is ours/peer, so below 1 means ours is faster: 40 ms against 50 ms prints 0.80x.
    printf("  %-32s %8.2f  %8.2f   %5.2fx%s\n", c.label, ours * 1e3, peer * 1e3, ours / peer,
           same ? "" : "  (keys differ)");
    sink = key[0];
  }
  // Allows acceleration again so that the CBC benchmark starts from the default.
  CryptSetAccelerationAllowed(true);
}

void BenchCbc() {
  // 8 MiB is a whole number of 16-byte blocks, which the unpadded peer calls below require.
  const size_t size = 8 << 20;
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; i++) data[i] = uint8_t(i * 31);
  // The IV has 7 in its first byte and zero in the other fifteen.
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv[16] = {7};
  const double mb = double(size) / (1 << 20);

  // One peer context serves every run. It is initialised again each time with the same key and IV,
  // as our side calls SetKey each time.
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  auto peerDecrypt = [&] {
    int out = 0;
    EVP_DecryptInit_ex(evp, EVP_aes_128_cbc(), nullptr, key, iv);
    // Padding is off, so the update handles all 8 MiB in place and no final block is needed.
    EVP_CIPHER_CTX_set_padding(evp, 0);
    EVP_DecryptUpdate(evp, data.data(), &out, data.data(), int(size));
  };
  auto peerEncrypt = [&] {
    int out = 0;
    EVP_EncryptInit_ex(evp, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(evp, 0);
    EVP_EncryptUpdate(evp, data.data(), &out, data.data(), int(size));
  };

  printf("\nAES-128-CBC, 8 MiB in place          ours MB/s  peer MB/s  ratio\n");
  for (bool accelerated : {true, false}) {
    CryptSetAccelerationAllowed(accelerated);
    CipherContext cipher;
    // The table path is slower, so it gets fewer repeats.
    const int repeats = accelerated ? 9 : 3;
    double dec, peerDec, enc, peerEnc;
    // Both contenders transform the same buffer in place, so its contents change from run to run;
    // only the time is kept.
    BestOfAlternating(
        repeats,
        [&] {
          cipher.SetKey(key, iv);
          cipher.DecryptInPlace(data.data(), size);
        },
        peerDecrypt, &dec, &peerDec);
    BestOfAlternating(
        repeats,
        [&] {
          cipher.SetKey(key, iv);
          cipher.EncryptInPlace(data.data(), size);
        },
        peerEncrypt, &enc, &peerEnc);
    // The label says AES-NI only when acceleration is allowed and the processor reports AES
    // instructions.
    const char* path = accelerated && CpuHasAesNi() ? "AES-NI" : "tables";
    // Here the ratio is peer/ours, the inverse of the derivation table, so above 1 means ours is
    // faster. Throughput is MiB divided by the best seconds.
    printf("  decrypt (%-6s)                  %9.0f  %9.0f  %5.2fx\n", path, mb / dec, mb / peerDec, peerDec / dec);
    printf("  encrypt (%-6s)                  %9.0f  %9.0f  %5.2fx\n", path, mb / enc, mb / peerEnc, peerEnc / enc);
  }
  EVP_CIPHER_CTX_free(evp);
  CryptSetAccelerationAllowed(true);
  sink = data[5];
}

}  // namespace

int main() {
  // Reports the processor features first, since they decide which paths the rows below measure.
  printf("SHA extensions: %s, AES instructions: %s\n\n", CpuHasShaNi() ? "yes" : "no", CpuHasAesNi() ? "yes" : "no");
  BenchDerivation();
  BenchCbc();
  return 0;
}

// AES-128 CBC on the x86 AES instructions. Compiled for every x86 target with per-function target
// attributes (no global instruction-set switch); the callers in aes.cpp check the CPU first.
#include "crypt/aes.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

// 32-bit Windows guarantees only 4-byte stack alignment (window procedures are entered from the
// system), so the entry points realign the stack for their 16-byte vector spills.
#if defined(__i386__)
#define KIV_AESNI __attribute__((target("aes,sse4.1"), force_align_arg_pointer))
#else
#define KIV_AESNI __attribute__((target("aes,sse4.1")))
#endif

#define KIV_AESNI_INLINE __attribute__((target("aes,sse4.1"), always_inline))

namespace {

KIV_AESNI_INLINE inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KIV_AESNI_INLINE inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

KIV_AESNI void AesCbcDecryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  __m128i k[11];
#pragma GCC unroll 11
  for (int i = 0; i < 11; i++) k[i] = Load(keys.rk[i]);
  __m128i iv = Load(chain);
  // CBC decryption has no dependency between blocks, so eight run through the pipeline together.
  while (blocks >= 8) {
    __m128i c[8], x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
      c[j] = Load(data + 16 * j);
      x[j] = _mm_xor_si128(c[j], k[0]);
    }
#pragma GCC unroll 9
    for (int r = 1; r < 10; r++) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; j++) x[j] = _mm_aesdec_si128(x[j], k[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) x[j] = _mm_aesdeclast_si128(x[j], k[10]);
    Store(data, _mm_xor_si128(x[0], iv));
#pragma GCC unroll 8
    for (int j = 1; j < 8; j++) Store(data + 16 * j, _mm_xor_si128(x[j], c[j - 1]));
    iv = c[7];
    data += 128;
    blocks -= 8;
  }
  for (; blocks > 0; blocks--, data += 16) {
    const __m128i c = Load(data);
    __m128i x = _mm_xor_si128(c, k[0]);
#pragma GCC unroll 9
    for (int r = 1; r < 10; r++) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[10]);
    Store(data, _mm_xor_si128(x, iv));
    iv = c;
  }
  Store(chain, iv);
  for (int i = 0; i < 11; i++) k[i] = _mm_setzero_si128();
  __asm__ __volatile__("" : : "r"(k) : "memory");
}

KIV_AESNI void AesCbcEncryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  __m128i k[11];
#pragma GCC unroll 11
  for (int i = 0; i < 11; i++) k[i] = Load(keys.rk[i]);
  __m128i state = Load(chain);
  for (; blocks > 0; blocks--, data += 16) {
    state = _mm_xor_si128(_mm_xor_si128(Load(data), state), k[0]);
#pragma GCC unroll 9
    for (int r = 1; r < 10; r++) state = _mm_aesenc_si128(state, k[r]);
    state = _mm_aesenclast_si128(state, k[10]);
    Store(data, state);
  }
  Store(chain, state);
  for (int i = 0; i < 11; i++) k[i] = _mm_setzero_si128();
  __asm__ __volatile__("" : : "r"(k) : "memory");
}

#else

void AesCbcDecryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  AesCbcDecryptPortable(keys, chain, data, blocks);
}

void AesCbcEncryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks) {
  AesCbcEncryptPortable(keys, chain, data, blocks);
}

#endif

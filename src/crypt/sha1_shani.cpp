// SHA-1 block transform on the x86 SHA extensions. Compiled for every x86 target with per-function
// target attributes; Sha1::Update calls it only after the CPU has reported the instructions.
#include "crypt/sha1.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

// 32-bit Windows guarantees only 4-byte stack alignment: realign for the vector spills.
#if defined(__i386__)
#define KIV_SHANI __attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer))
#else
#define KIV_SHANI __attribute__((target("sha,ssse3,sse4.1")))
#endif

KIV_SHANI void Sha1BlocksShaNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i m[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    }
    // Group g covers rounds 4g..4g+3; its schedule words W[4g..4g+3] live in m[g % 4].
    __m128i e = _mm_add_epi32(e0, m[0]);
    __m128i eNext;
#define SHA1NI_GROUP(g)                                                                                  \
  if ((g) >= 4) {                                                                                        \
    m[(g) & 3] = _mm_sha1msg2_epu32(                                                                     \
        _mm_xor_si128(_mm_sha1msg1_epu32(m[(g) & 3], m[((g) + 1) & 3]), m[((g) + 2) & 3]), m[((g) + 3) & 3]); \
  }                                                                                                      \
  if ((g) > 0) e = _mm_sha1nexte_epu32(eNext, m[(g) & 3]);                                              \
  eNext = abcd;                                                                                          \
  abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);
    SHA1NI_GROUP(0) SHA1NI_GROUP(1) SHA1NI_GROUP(2) SHA1NI_GROUP(3) SHA1NI_GROUP(4)
    SHA1NI_GROUP(5) SHA1NI_GROUP(6) SHA1NI_GROUP(7) SHA1NI_GROUP(8) SHA1NI_GROUP(9)
    SHA1NI_GROUP(10) SHA1NI_GROUP(11) SHA1NI_GROUP(12) SHA1NI_GROUP(13) SHA1NI_GROUP(14)
    SHA1NI_GROUP(15) SHA1NI_GROUP(16) SHA1NI_GROUP(17) SHA1NI_GROUP(18) SHA1NI_GROUP(19)
#undef SHA1NI_GROUP
    e0 = _mm_sha1nexte_epu32(eNext, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#else

void Sha1BlocksShaNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
  Sha1BlocksPortable(state, data, blocks);
}

#endif

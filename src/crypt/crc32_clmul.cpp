// CRC32 by carry-less multiplication: four 128-bit lanes are folded forward over 64-byte steps,
// then into one lane, then reduced to 32 bits (Barrett). The constants are powers of x modulo
// the polynomial in the bit-reflected domain: x^(4*128+32), x^(4*128-32) for the 64-byte fold,
// x^(128+32), x^(128-32) for the 16-byte fold, x^64 for the last 64 bits, and the polynomial
// with its Barrett quotient. Compiled with per-function target attributes; Crc32Update calls it
// only when the processor has the instructions.
#include "crypt/crc32.h"

#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows guarantees only 4-byte stack alignment.
#define KIV_CLMUL __attribute__((target("pclmul,sse4.1"), force_align_arg_pointer))
#else
#define KIV_CLMUL __attribute__((target("pclmul,sse4.1")))
#endif

#define KIV_CLMUL_INLINE __attribute__((target("pclmul,sse4.1"), always_inline)) inline

namespace {

KIV_CLMUL_INLINE __m128i Load(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// Moves acc 128 bits forward (constants k3k4) and adds the next 16 bytes.
KIV_CLMUL_INLINE __m128i Fold16(__m128i acc, __m128i next, __m128i k3k4) {
  __m128i lo = _mm_clmulepi64_si128(acc, k3k4, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, k3k4, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

KIV_CLMUL uint32_t Fold(uint32_t crc, const uint8_t* p, size_t length) {
  // length >= 64, a multiple of 16.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  length -= 64;
  while (length >= 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load(p));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load(p + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load(p + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load(p + 48));
    p += 64;
    length -= 64;
  }
  x1 = Fold16(x1, x2, k3k4);
  x1 = Fold16(x1, x3, k3k4);
  x1 = Fold16(x1, x4, k3k4);
  while (length >= 16) {
    x1 = Fold16(x1, Load(p), k3k4);
    p += 16;
    length -= 16;
  }
  // 128 -> 64 bits.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  __m128i hi = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5k0, 0x00), hi);
  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

}  // namespace

bool Crc32HasFolding() { return CpuHasPclmul(); }

uint32_t Crc32UpdateFolded(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length >= 64) {
    size_t bulk = length & ~size_t(15);
    crc = Fold(crc, p, bulk);
    p += bulk;
    length -= bulk;
  }
  return Crc32UpdateSliced(crc, p, length);
}

#else

bool Crc32HasFolding() { return false; }
uint32_t Crc32UpdateFolded(uint32_t crc, const void* data, size_t length) {
  return Crc32UpdateSliced(crc, data, length);
}

#endif

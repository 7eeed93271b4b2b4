/*
 * Queries CPUID once, on first use, and answers each feature question from that stored result,
 * gated by a switch that tests may clear at any time; every feature also requires SSE4.1, and SHA
 * additionally SSSE3.
 */
#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

struct CpuFeatures {
  bool aesNi = false;
  bool shaNi = false;
  bool pclmul = false;
};

CpuFeatures Detect() {
  CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A failing leaf 1 query leaves every feature false.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  const bool aes = (c & (1u << 25)) != 0;
  f.aesNi = aes && sse41;
  f.pclmul = (c & (1u << 1)) != 0 && sse41;
  // Leaf 7 is read only when the processor reports it; otherwise SHA stays false.
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.shaNi = (b & (1u << 29)) != 0 && ssse3 && sse41;
  }
#endif
  return f;
}

const CpuFeatures& Features() {
  static const CpuFeatures features = Detect();
  return features;
}

bool accelerationAllowed = true;

}  // namespace

bool CpuHasAesNi() { return accelerationAllowed && Features().aesNi; }
bool CpuHasShaNi() { return accelerationAllowed && Features().shaNi; }
bool CpuHasPclmul() { return accelerationAllowed && Features().pclmul; }

void CryptSetAccelerationAllowed(bool allowed) { accelerationAllowed = allowed; }
bool CryptAccelerationAllowed() { return accelerationAllowed; }

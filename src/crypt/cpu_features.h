// Run-time detection of the x86 instructions the accelerated hashing and cipher paths use.
// Elsewhere every query answers false and the portable code runs.
#pragma once

bool CpuHasAesNi();  // AES-NI and SSE4.1
bool CpuHasShaNi();  // SHA extensions, SSSE3 and SSE4.1
bool CpuHasPclmul();  // carry-less multiplication and SSE4.1

// Tests and benchmarks switch the accelerated paths off to check and time the portable code.
void CryptSetAccelerationAllowed(bool allowed);
bool CryptAccelerationAllowed();

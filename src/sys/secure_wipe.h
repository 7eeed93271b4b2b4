// Overwrites secrets (passwords, derived keys, key schedules) with zeros in a way the compiler
// cannot drop as a dead store.
#pragma once
#include <cstddef>

void SecureWipe(void* data, size_t length);

// Buffers that hold a secret while they live (passwords typed or given). Every way out of a run
// wipes them all with WipeRegisteredSecrets, the fatal end that skips destructors included.
// Up to 32 buffers are kept; Register returns false when the list is full.
bool RegisterSecret(void* data, size_t length);
void UnregisterSecret(void* data);
void WipeRegisteredSecrets();

// Overwrites secrets (passwords, derived keys, key schedules) with zeros in a way the compiler
// cannot drop as a dead store.
#pragma once
#include <cstddef>

void SecureWipe(void* data, size_t length);

// Cryptographically strong random bytes from the operating system (salts of encrypted archives).
#pragma once
#include <cstddef>

// Fills n bytes; false when the system source fails (the buffer must not be used then).
bool SystemRandom(void* buf, size_t n);

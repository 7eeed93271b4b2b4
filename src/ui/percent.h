// The progress percentage.
#pragma once
#include <cstdint>

// 0 to 100: done * 100 / total rounded down (0 for a zero total, 100 when done passes total).
// Computed in 64 bits, so large counts lose no precision.
int Percent(uint32_t done, uint32_t total);

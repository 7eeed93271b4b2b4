// Millisecond tick counter (wraps after about 49 days, like the system's).
#pragma once
#include <cstdint>

uint32_t TickCount();

// Waits the given number of milliseconds.
void SysSleep(uint32_t milliseconds);

/*
 * Millisecond tick count and sleep, passed straight to the system calls.
 */
#include "sys/tick.h"

#include <windows.h>

uint32_t TickCount() { return GetTickCount(); }

void SysSleep(uint32_t milliseconds) { Sleep(milliseconds); }

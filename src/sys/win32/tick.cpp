#include "sys/tick.h"

#include <windows.h>

uint32_t TickCount() { return GetTickCount(); }

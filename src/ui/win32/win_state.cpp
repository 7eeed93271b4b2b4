#include "ui/win32/win_ui.h"

namespace {
WinRun gWin;
}

WinRun& Win() { return gWin; }
char cachedPassword[128];
uint32_t replaceNewSize;
uint32_t replaceNewTime;

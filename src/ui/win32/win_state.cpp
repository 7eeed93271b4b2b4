/*
 * Keeps the one dialog-side WinRun of the module, handed out by reference through Win().
 */
#include "ui/win32/win_ui.h"

namespace {
WinRun gWin;
}

WinRun& Win() { return gWin; }
uint32_t replaceNewSize;
uint32_t replaceNewTime;

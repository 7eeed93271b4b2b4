// Whether a standard stream (0 input, 1 output, 2 error) is a terminal.
#pragma once
#ifdef _WIN32
#include <io.h>
inline bool IsTerminal(int fd) { return _isatty(fd) != 0; }
#else
#include <unistd.h>
inline bool IsTerminal(int fd) { return isatty(fd) != 0; }
#endif

// The system's own wording of the last failure of a system call (errno on POSIX, the thread's
// last error on Windows), for lines such as "Cannot open x: Permission denied".
#pragma once
#include <cstddef>

// The current last-error value; read it right after the call that failed.
int SysLastError();
// The text of an error value, without a trailing full stop or line break; empty for 0.
void SysErrorText(int error, char* out, size_t outSize);

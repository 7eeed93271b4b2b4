// Code pages of the platform. Windows: the system's ANSI and OEM code pages. POSIX: the "ANSI"
// (system) code page is UTF-8 and the OEM code page of archived names is CP437.
#pragma once
#include <cstddef>
#include <cstdint>

// UTF-16 code unit, the wide character of archive names and of the wide system calls.
using WChar = char16_t;

// Converts a whole zero-terminated string; false when it does not fit or cannot be converted.
bool SysNarrowFromWide(const WChar* wide, char* out, size_t outSize);
bool SysWideFromNarrow(const char* narrow, WChar* out, size_t outChars);
// OEM <-> system code page. The output is always terminated (cut when too small).
void SysOemToAnsi(const char* oem, char* out, size_t outSize);
void SysAnsiToOem(const char* ansi, char* out, size_t outSize);
// Lead bytes of double-byte characters in the system code page; false when the page has none.
bool SysLeadBytes(bool leadByte[256]);
// True when the wide forms of the system calls are to be used (NT family; always on POSIX).
bool SysUseWideCalls();

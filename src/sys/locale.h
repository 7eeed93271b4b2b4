// Locale-aware text comparison and case mapping of the system code page.
#pragma once
#include <cstddef>

// Compares ignoring case (the user's locale, string sort); 0 when equal, else <0 or >0.
// n < 0 compares the whole strings, else at most n bytes of each.
int SysCompareNoCase(const char* a, const char* b, int n);
// The upper-case form of one character of the system code page.
char SysCharUpper(char c);

/*
 * Upper-cases characters and compares strings without regard to case, both by the user's locale
 * rather than by ASCII.
 */
#include "sys/locale.h"

#include <windows.h>

char SysCharUpper(char c) {
  // CharUpperA treats a pointer whose high bits are all zero as one character, so the byte travels
  // in the pointer's value and comes back in its low byte.
  return char(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<char*>(uintptr_t(BYTE(c))))));
}

int SysCompareNoCase(const char* a, const char* b, int n) {
  // Bounded lengths: the system would otherwise read past a shorter string's terminator.
  int lengthA = -1, lengthB = -1;
  // A negative n compares the whole strings, since a length of -1 tells the system they are
  // terminated.
  if (n >= 0) {
    for (lengthA = 0; lengthA < n && a[lengthA]; lengthA++) {
    }
    for (lengthB = 0; lengthB < n && b[lengthB]; lengthB++) {
    }
  }
  int r = CompareStringA(GetUserDefaultLCID(), NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b,
                         lengthB);
  // A failed comparison gives 0 only for the same pointer, else 1. Otherwise less than, equal and
  // greater than become -1, 0 and 1.
  return r == 0 ? (a == b ? 0 : 1) : r - CSTR_EQUAL;
}

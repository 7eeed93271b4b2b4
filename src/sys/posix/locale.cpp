#include "sys/locale.h"

// Names are UTF-8 here; case is folded for the ASCII letters, other characters compare exactly.
char SysCharUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

int SysCompareNoCase(const char* a, const char* b, int n) {
  for (int i = 0; n < 0 || i < n; i++) {
    unsigned char ca = static_cast<unsigned char>(SysCharUpper(a[i]));
    unsigned char cb = static_cast<unsigned char>(SysCharUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

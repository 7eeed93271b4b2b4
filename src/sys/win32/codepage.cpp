/*
 * Converts text between the system's ANSI code page, its OEM code page and wide characters,
 * reports the ANSI code page's lead bytes, and tells whether the system offers the wide calls.
 * Each conversion writes a terminated string into the caller's buffer and stays within outSize.
 */
#include "sys/codepage.h"

#include <windows.h>

#include <cstring>

bool SysNarrowFromWide(const WChar* wide, char* out, size_t outSize) {
  // With outSize 0 there is no room even for the terminator, so nothing is written.
  if (outSize == 0) return false;
  int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(wide), -1, out, int(outSize),
                              nullptr, nullptr);
  // On failure, for example when the buffer is too small, the system may leave a partial string
  // without a terminator, so the last byte is zeroed to keep the result terminated.
  if (n == 0) {
    out[outSize - 1] = 0;
    return false;
  }
  return true;
}

bool SysWideFromNarrow(const char* narrow, WChar* out, size_t outChars) {
  if (outChars == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, reinterpret_cast<wchar_t*>(out), int(outChars));
  if (n == 0) {
    out[outChars - 1] = 0;
    return false;
  }
  return true;
}

void SysOemToAnsi(const char* oem, char* out, size_t outSize) {
  if (outSize == 0) return;
  size_t len = strlen(oem);
  if (len >= outSize) len = outSize - 1;
  // The text is copied first and then converted in place, so out may be the same buffer as oem. A
  // longer string is cut: 10 characters into an 8-byte buffer keep 7.
  if (out != oem) memmove(out, oem, len);
  out[len] = 0;
  OemToCharBuffA(out, out, DWORD(len));
}

void SysAnsiToOem(const char* ansi, char* out, size_t outSize) {
  if (outSize == 0) return;
  size_t len = strlen(ansi);
  if (len >= outSize) len = outSize - 1;
  if (out != ansi) memmove(out, ansi, len);
  out[len] = 0;
  CharToOemBuffA(out, out, DWORD(len));
}

bool SysLeadBytes(bool leadByte[256]) {
  CPINFO info;
  bool dbcs = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  // A byte is marked only when the code page has multi-byte characters; on a single-byte code page
  // every entry is false.
  for (int i = 0; i < 256; i++) leadByte[i] = dbcs && IsDBCSLeadByte(BYTE(i));
  return dbcs;
}

// The top bit of GetVersion is set on the Windows 9x family, which lacks the wide calls, and clear
// on the NT family.
bool SysUseWideCalls() { return (GetVersion() & 0x80000000u) == 0; }

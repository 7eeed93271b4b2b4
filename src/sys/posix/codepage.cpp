/*
 * Converts between UTF-16 and UTF-8, which stands as the system code page here, and between UTF-8
 * and CP437 through one table of CP437's upper 128 bytes. PutUtf8 and GetUtf8 encode and decode
 * one code point each. The four converters loop over them, stop at the first character that would
 * not fit, and terminate what they have written. Wide calls are always used, and no code page here
 * has lead bytes.
 */
#include "sys/codepage.h"

#include <cstring>

namespace {

// CP437 bytes 0x80..0xFF as Unicode code points.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Appends the UTF-8 form of cp; false when it does not fit (leaving room for the terminator).
bool PutUtf8(uint32_t cp, char* out, size_t outSize, size_t* pos) {
  // The bytes are built in tmp first, so nothing is written when they do not fit; for example, cp
  // 0xE9 gives 0xC3 0xA9.
  char tmp[4];
  size_t n;
  if (cp < 0x80) {
    tmp[0] = char(cp);
    n = 1;
  } else if (cp < 0x800) {
    tmp[0] = char(0xC0 | (cp >> 6));
    tmp[1] = char(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    tmp[0] = char(0xE0 | (cp >> 12));
    tmp[1] = char(0x80 | ((cp >> 6) & 0x3F));
    tmp[2] = char(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    tmp[0] = char(0xF0 | (cp >> 18));
    tmp[1] = char(0x80 | ((cp >> 12) & 0x3F));
    tmp[2] = char(0x80 | ((cp >> 6) & 0x3F));
    tmp[3] = char(0x80 | (cp & 0x3F));
    n = 4;
  }
  // Greater-or-equal keeps one byte for the terminator: pos 2, n 2 and outSize 4 fail.
  if (*pos + n >= outSize) return false;
  memcpy(out + *pos, tmp, n);
  *pos += n;
  return true;
}

// Reads one UTF-8 character; returns its length (0 at the end), cp = 0xFFFD for a broken one.
size_t GetUtf8(const unsigned char* s, uint32_t* cp) {
  unsigned b = s[0];
  if (b == 0) return 0;
  if (b < 0x80) { *cp = b; return 1; }
  // The lead byte's high bits give the count of continuation bytes; a stray continuation byte, or
  // a lead of 0xF8 and above, is broken.
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) { *cp = 0xFFFD; return 1; }
  // Keeps the lead byte's payload bits: five for the two-byte form, four for three-byte and three
  // for four-byte.
  uint32_t v = b & (0x3F >> extra);
  for (int i = 1; i <= extra; i++) {
    // Stops before the bad byte, even when it is the terminator, so that byte is read again as the
    // next character.
    if ((s[i] & 0xC0) != 0x80) { *cp = 0xFFFD; return size_t(i); }
    v = (v << 6) | (s[i] & 0x3F);
  }
  *cp = v;
  return size_t(extra) + 1;
}

}  // namespace

bool SysNarrowFromWide(const WChar* wide, char* out, size_t outSize) {
  if (outSize == 0) return false;
  size_t pos = 0;
  for (size_t i = 0; wide[i] != 0; i++) {
    uint32_t cp = wide[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. An unpaired unit is encoded on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    }
    if (!PutUtf8(cp, out, outSize, &pos)) {
      out[pos] = 0;
      return false;
    }
  }
  out[pos] = 0;
  return true;
}

bool SysWideFromNarrow(const char* narrow, WChar* out, size_t outChars) {
  if (outChars == 0) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(narrow);
  size_t pos = 0;
  uint32_t cp;
  while (size_t n = GetUtf8(s, &cp)) {
    s += n;
    // A code point above 0xFFFF takes a surrogate pair; either way, one unit must stay free for
    // the terminator.
    size_t need = cp > 0xFFFF ? 2 : 1;
    if (pos + need >= outChars) {
      out[pos] = 0;
      return false;
    }
    if (cp > 0xFFFF) {
      out[pos++] = WChar(0xD800 + ((cp - 0x10000) >> 10));
      out[pos++] = WChar(0xDC00 + (cp & 0x3FF));
    } else {
      out[pos++] = WChar(cp);
    }
  }
  out[pos] = 0;
  return true;
}

void SysOemToAnsi(const char* oem, char* out, size_t outSize) {
  if (outSize == 0) return;
  // Work on a copy: callers convert in place.
  size_t len = strlen(oem);
  char local[4096];
  if (len >= sizeof(local)) len = sizeof(local) - 1;
  memcpy(local, oem, len);
  local[len] = 0;
  size_t pos = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(local[i]);
    uint32_t cp = c < 0x80 ? c : kCp437High[c - 0x80];
    // Each upper byte grows to two or three UTF-8 bytes, so the output can outgrow the input; the
    // loop stops after the last whole character that fits.
    if (!PutUtf8(cp, out, outSize, &pos)) break;
  }
  out[pos] = 0;
}

void SysAnsiToOem(const char* ansi, char* out, size_t outSize) {
  if (outSize == 0) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(ansi);
  size_t pos = 0;
  uint32_t cp;
  // The output is never longer than the input, so converting in place is safe.
  while (size_t n = GetUtf8(s, &cp)) {
    s += n;
    if (pos + 1 >= outSize) break;
    char c = '_';
    if (cp < 0x80) {
      c = char(cp);
    } else {
      // A character CP437 cannot show stays '_'; it is found by a linear search of the table.
      for (int k = 0; k < 128; k++)
        if (kCp437High[k] == cp) { c = char(0x80 + k); break; }
    }
    out[pos++] = c;
  }
  out[pos] = 0;
}

// UTF-8 has no double-byte lead bytes, so the table is cleared and false returned.
bool SysLeadBytes(bool leadByte[256]) {
  for (int i = 0; i < 256; i++) leadByte[i] = false;
  return false;
}

bool SysUseWideCalls() { return true; }

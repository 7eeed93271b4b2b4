/*
 * Converts archived names between OEM, the system code page, UTF-8, UTF-16 and little-endian byte
 * pairs, and scans narrow and wide strings. Narrow scans use the global LeadByteTable.
 * BuildLeadByteTable fills that table from the system and shares it with the path helpers, so it
 * must run before AdvanceChar, FindCharDbcs or FindLastCharDbcs can give double-byte results. The
 * wide helpers work on zero-terminated WChar strings, and EntryWideName combines them to give each
 * entry one wide name.
 */
#include "archive/charset.h"

#include <cstring>

#include "archive/format.h"
#include "fs/path_names.h"

LeadByteTableType LeadByteTable;

void BuildLeadByteTable() {
  // In single-byte mode the path helpers get null, so they scan byte by byte too.
  LeadByteTable.doubleByteMode = SysLeadBytes(LeadByteTable.lead);
  // The path helpers scan with the same table.
  SetPathLeadBytes(LeadByteTable.doubleByteMode ? LeadByteTable.lead : nullptr);
}

bool NarrowFromWide(const WChar* wide, char* out, size_t outSize) {
  return SysNarrowFromWide(wide, out, outSize);
}

bool WideFromNarrow(const char* narrow, WChar* out, size_t outChars) {
  return SysWideFromNarrow(narrow, out, outChars);
}

void WideFromUtf8(const char* utf8, WChar* out, size_t capacity) {
  if (capacity == 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  // room counts the output slots left after one is kept for the terminator. A character that needs
  // more slots than remain ends the conversion, and what was already written is kept.
  long room = long(capacity) - 1;
  size_t d = 0;
  while (*s) {
    // A byte that cannot start a sequence ends the conversion. For example, C3 A9 gives cp = 0x03
    // and then (0x03 << 6) | 0x29 = 0xE9.
    uint32_t b = *s, cp;
    int extra;
    if (b < 0x80) { cp = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
    else break;
    bool ok = true;
    for (int i = 1; i <= extra; i++) {
      // The terminator fails this test, so a sequence cut short by the end of the string stops
      // here without reading past it.
      if ((s[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (!ok) break;
    if (--room < 0) break;
    // Above 0xFFFF two slots are needed: 0x1F600 becomes 0xD83D (0xD800 + (0xF600 >> 10)) and
    // 0xDE00 (0xDC00 + 0x200).
    if (cp > 0xFFFF) {
      if (--room < 0) break;
      if (cp > 0x10FFFF) break;
      out[d++] = WChar(0xD800 + ((cp - 0x10000) >> 10));
      out[d++] = WChar(0xDC00 + (cp & 0x3FF));
    } else {
      out[d++] = WChar(cp);
    }
    s += extra + 1;
  }
  out[d] = 0;
}

bool Utf8FromWide(const WChar* wide, char* out, size_t outSize) {
  size_t pos = 0;
  for (size_t i = 0; wide[i]; i++) {
    uint32_t cp = wide[i];
    // A high surrogate followed by a low one is joined into one code point; an unpaired surrogate
    // is encoded on its own as three bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    }
    uint8_t tmp[4];
    size_t n;
    if (cp < 0x80) { tmp[0] = uint8_t(cp); n = 1; }
    else if (cp < 0x800) { tmp[0] = uint8_t(0xC0 | (cp >> 6)); tmp[1] = uint8_t(0x80 | (cp & 0x3F)); n = 2; }
    else if (cp < 0x10000) {
      tmp[0] = uint8_t(0xE0 | (cp >> 12)); tmp[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      tmp[2] = uint8_t(0x80 | (cp & 0x3F)); n = 3;
    } else {
      tmp[0] = uint8_t(0xF0 | (cp >> 18)); tmp[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
      tmp[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F)); tmp[3] = uint8_t(0x80 | (cp & 0x3F)); n = 4;
    }
    // A byte is always kept for the terminator. With outSize 4, "ab" followed by a three-byte
    // character gives 2 + 3 >= 4, so "ab" is returned with false.
    if (pos + n >= outSize) {
      if (outSize) out[pos] = 0;
      return false;
    }
    memcpy(out + pos, tmp, n);
    pos += n;
  }
  if (outSize) out[pos] = 0;
  return outSize > 0;
}

void Le16BytesFromWide(const WChar* wide, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out[2 * i] = uint8_t(wide[i]);
    out[2 * i + 1] = uint8_t(wide[i] >> 8);
    // count is a maximum: the terminator pair is written and then the copy stops.
    if (wide[i] == 0) break;
  }
}

void WideFromLe16Bytes(const uint8_t* bytes, WChar* out, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out[i] = WChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (out[i] == 0) break;
  }
}

void OemToAnsi(const char* oem, char* out, size_t outSize) { SysOemToAnsi(oem, out, outSize); }
void AnsiToOem(const char* ansi, char* out, size_t outSize) { SysAnsiToOem(ansi, out, outSize); }

const char* AdvanceChar(const char* p) {
  // A lead byte right before the terminator advances one byte only, so scans never step over the
  // end.
  if (LeadByteTable.doubleByteMode && LeadByteTable.lead[uint8_t(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

const char* FindCharDbcs(const char* text, char c) {
  if (!LeadByteTable.doubleByteMode) return strchr(text, c);
  // Stepping over whole characters keeps a trail byte that equals c from counting as a match.
  for (const char* p = text; *p; p = AdvanceChar(p))
    if (*p == c) return p;
  return nullptr;
}

const char* FindLastCharDbcs(const char* text, char c) {
  if (!LeadByteTable.doubleByteMode) return strrchr(text, c);
  const char* last = nullptr;
  for (const char* p = text; *p; p = AdvanceChar(p))
    if (*p == c) last = p;
  return last;
}

size_t WideLength(const WChar* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

void WideCopy(WChar* dst, const WChar* src) {
  while ((*dst++ = *src++) != 0) {
  }
}

void WideCopyBounded(WChar* dst, const WChar* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) return;
  }
}

void WideCopyTerminated(WChar* dst, const WChar* src, size_t dstChars) {
  if (dstChars == 0) return;
  size_t i = 0;
  // Cuts to dstChars - 1 characters: dstChars 4 and "abcdef" give "abc".
  for (; i + 1 < dstChars && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
}

void WideAppend(WChar* dst, const WChar* src) { WideCopy(dst + WideLength(dst), src); }

const WChar* WideFindChar(const WChar* s, WChar c) {
  for (; *s; s++)
    if (*s == c) return s;
  return nullptr;
}

const WChar* WideFindLastChar(const WChar* s, WChar c) {
  const WChar* last = nullptr;
  for (; *s; s++)
    if (*s == c) last = s;
  return last;
}

const WChar* WideFindAnyOf(const WChar* s, const WChar* set) {
  for (; *s; s++)
    if (WideFindChar(set, *s)) return s;
  return nullptr;
}

uint32_t WideParseDecimal(const WChar* s) {
  uint32_t v = 0;
  // Stops at the first non-digit: "12a" gives 12, and a string that does not start with a digit
  // gives 0.
  for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + uint32_t(*s - '0');
  return v;
}

void EntryWideName(const EntryHeader& h, WChar* out) {
  if (h.wideName[0]) {
    WideCopyTerminated(out, h.wideName, kMaxNameChars + 1);
    return;
  }
  // Without a stored wide name, the OEM name is converted to the system code page and then to
  // wide, with each step bounded by its buffer.
  char ansi[kMaxNameChars * 3 + 1];
  OemToAnsi(h.name, ansi, sizeof(ansi));
  WideFromNarrow(ansi, out, kMaxNameChars + 1);
}

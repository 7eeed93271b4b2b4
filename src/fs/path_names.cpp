/*
 * Path helpers for narrow and wide strings: they find the name part, extension and root, cut an
 * archived path down to a part that cannot leave the destination, test containment, and repair
 * names the system refuses. Every narrow walk advances through AdvancePathChar, which reads one
 * process-wide lead-byte table. That table is filled from the system on first use and can be
 * replaced through SetPathLeadBytes. The narrow and wide entry points share the templates
 * SafeStart, Contained and SystemSeparators, and differ only in the Step and SingleByteAt
 * overloads.
 */
#include "fs/path_names.h"

#include <cstdlib>
#include <cstring>

#include "sys/fileinfo.h"
#include "sys/locale.h"

namespace {

struct LeadBytes {
  bool lead[256];
  bool doubleByte;
  LeadBytes() { doubleByte = SysLeadBytes(lead); }
};

// A function-local static, so the first narrow walk fills the table from the system, and
// SetPathLeadBytes later changes this same object.
LeadBytes& Leads() {
  static LeadBytes table;
  return table;
}

template <class C>
size_t Len(const C* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Narrow and wide walking differ only in the double-byte step.
inline const char* Step(const char* p) { return AdvancePathChar(p); }
inline const WChar* Step(const WChar* p) { return p + 1; }
// Checked before s[1] is taken as a drive colon: when s[0] is a lead byte, s[1] is its trail byte
// and must not count as ':'.
inline bool SingleByteAt(const char* p) { return !IsLeadByte(static_cast<unsigned char>(*p)); }
inline bool SingleByteAt(const WChar*) { return true; }

// Two passes. The first drops everything up to the last separator-dot-dot-separator. The second
// strips a drive, a UNC server and share, and leading runs of separators and dots, and repeats
// until a pass changes nothing. Example: in "a\..\..\b" both "\..\" match, so the result starts at
// "b".
template <class C>
const C* SafeStart(const C* path) {
  const C* start = path;
  // Everything up to and including the last separator-dot-dot-separator goes.
  for (const C* p = path; *p; p = Step(p)) {
    if (IsPathSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsPathSeparator(p[3])) start = p + 4;
  }
  // Repeating lets one strip expose another: "\C:\x" loses its separator in the first pass, then
  // its drive and the new separator in the second, ending at "x".
  for (;;) {
    const C* s = start;
    if (s[0] && SingleByteAt(s) && IsDriveColon(s[1])) s += 2;
    if (s[0] == '\\' && s[1] == '\\') {
      const C* server = nullptr;
      const C* share = nullptr;
      for (const C* p = s + 2; *p; p = Step(p)) {
        if (*p != '\\') continue;
        if (!server) {
          server = p;
        } else {
          share = p;
          break;
        }
      }
      if (share) s = share + 1;
    }
    const C* after = s;
    // after moves only past separators, so a dot run goes only when a separator follows it: ".\x"
    // becomes "x", but ".profile" stays.
    for (const C* p = s; IsPathSeparator(*p) || *p == '.'; p++) {
      if (IsPathSeparator(*p)) after = p + 1;
    }
    s = after;
    if (s == start) break;
    start = s;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

template <class C>
void CopySafe(const C* start, C* out) {
  size_t n = Len(start);
  // out must hold kMaxPath characters, and longer safe parts are cut at 1023. memmove allows out
  // to overlap the source.
  if (n > kMaxPath - 1) n = kMaxPath - 1;
  memmove(out, start, n * sizeof(C));
  out[n] = 0;
}

// Counts depth one component at a time: a name adds one, ".." takes one away, and "." or an empty
// component changes nothing. The path fails if the depth drops below zero or ends at 0. Example:
// "a/../b" goes 1, 0, 1 and passes, "a/.." ends at 0 and "../a" drops to -1, so both fail.
template <class C>
bool Contained(const C* path, bool windowsRules) {
  if (!path[0] || IsPathSeparator(path[0])) return false;
  if (SingleByteAt(path) && path[1] && IsDriveColon(path[1])) return false;
  int depth = 0;
  const C* p = path;
  while (*p) {
    const C* begin = p;
    while (*p && !IsPathSeparator(*p)) p = Step(p);
    size_t n = size_t(p - begin);
    bool dotsOnly = n > 0;
    bool dotsAndSpaces = n > 0;
    for (size_t i = 0; i < n; i++) {
      if (begin[i] != '.') dotsOnly = false;
      if (begin[i] != '.' && begin[i] != ' ') dotsAndSpaces = false;
    }
    if (n == 0 || (dotsOnly && n == 1)) {
      // "." or a doubled separator: the same folder
    } else if (dotsOnly && n == 2) {
      if (--depth < 0) return false;
    } else {
      // Under Windows rules "..." or ". ." fail; without those rules "..." counts as an ordinary
      // name.
      if (windowsRules && dotsAndSpaces) return false;
      depth++;
    }
    if (*p) p++;
  }
  return depth >= 1;
}

template <class C>
void SystemSeparators(C* path) {
#ifndef _WIN32
  for (; *path; path++) {
    if (*path == '\\') *path = '/';
  }
#else
  (void)path;
#endif
}

// Decimal digits up to the first other character (kept within int).
template <class C>
int Decimal(const C* p) {
  int value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    // Stops before the next digit could leave the int range: 214748363 * 10 + 9 is 2147483639,
    // which still fits. A larger value is returned as it is, and the remaining digits are not
    // read.
    if (value > 214748363) return value;
    value = value * 10 + int(*p - '0');
  }
  return value;
}

}  // namespace

bool IsLeadByte(unsigned char c) {
  const LeadBytes& t = Leads();
  return t.doubleByte && t.lead[c];
}

void SetPathLeadBytes(const bool* leadBytes256) {
  LeadBytes& t = Leads();
  if (!leadBytes256) {
    t.doubleByte = SysLeadBytes(t.lead);
    return;
  }
  // doubleByte becomes true when at least one of the 256 copied flags is set, so an all-false
  // table turns double-byte walking off.
  t.doubleByte = false;
  for (int i = 0; i < 256; i++) {
    t.lead[i] = leadBytes256[i];
    t.doubleByte = t.doubleByte || t.lead[i];
  }
}

const char* AdvancePathChar(const char* p) {
  if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1]) return p + 2;
  return p + 1;
}

const char* NamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p = AdvancePathChar(p)) {
    if (IsPathSeparator(*p)) name = p + 1;
  }
  // A drive prefix counts only when no separator was found, so "C:file" gives "file".
  if (name == path && path[0] && !IsLeadByte(static_cast<unsigned char>(path[0])) &&
      IsDriveColon(path[1])) {
    name = path + 2;
  }
  return name;
}

char* NamePart(char* path) { return const_cast<char*>(NamePart(static_cast<const char*>(path))); }

const WChar* NamePartW(const WChar* path) {
  const WChar* name = path;
  for (const WChar* p = path; *p; p++) {
    if (IsPathSeparator(*p)) name = p + 1;
  }
  if (name == path && path[0] && IsDriveColon(path[1])) name = path + 2;
  return name;
}

WChar* NamePartW(WChar* path) {
  return const_cast<WChar*>(NamePartW(static_cast<const WChar*>(path)));
}

const char* LastCharOf(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; p = AdvancePathChar(p)) last = p;
  return last;
}

void CopyPathPart(const char* path, char* out, size_t outSize) {
  if (outSize == 0) return;
  // The length of everything before the name part, separator included: "C:\dir\f" gives "C:\dir\"
  // and "file" gives "".
  size_t n = size_t(NamePart(path) - path);
  if (n > outSize - 1) n = outSize - 1;
  memmove(out, path, n);
  out[n] = 0;
}

void RemoveNameComponent(char* path) {
  char* name = NamePart(path);
  if (name == path) {
    path[0] = 0;
    return;
  }
  char* cut = name;
  // The separator goes with the name except right after a drive colon, where "C:\file" must keep
  // "C:\".
  if (IsPathSeparator(name[-1])) {
    bool afterDrive = name - 1 == path + 2 && IsDriveColon(path[1]);
    if (!afterDrive) cut = name - 1;
  }
  *cut = 0;
}

const char* GetExtension(const char* path) {
  const char* dot = nullptr;
  // Only the name part is searched, so "dir.v\file" has no extension and "a.tar.gz" gives ".gz".
  for (const char* p = NamePart(path); *p; p = AdvancePathChar(p)) {
    if (*p == '.') dot = p;
  }
  return dot;
}

bool HasExtension(const char* path, const char* ext) {
  const char* dot = GetExtension(path);
  return dot && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const WChar* wideName) {
  if (wideName && wideName[0]) {
    for (; *wideName; wideName++) {
      if (*wideName == '*' || *wideName == '?') return true;
    }
    return false;
  }
  return name && strpbrk(name, "*?") != nullptr;
}

const char* MakeSafePath(const char* path, char* out) {
  const char* start = SafeStart(path);
  if (out) {
    CopySafe(start, out);
    return out;
  }
  return start;
}

const WChar* MakeSafePathW(const WChar* path, WChar* out) {
  const WChar* start = SafeStart(path);
  if (out) {
    CopySafe(start, out);
    return out;
  }
  return start;
}

bool IsContainedPath(const char* path, bool windowsRules) { return Contained(path, windowsRules); }
bool IsContainedPathW(const WChar* path, bool windowsRules) { return Contained(path, windowsRules); }
void ToSystemSeparators(char* path) { SystemSeparators(path); }
void ToSystemSeparatorsW(WChar* path) { SystemSeparators(path); }

bool IsPlainName(const char* name, bool windowsRules) {
  for (const char* p = name; *p; p = AdvancePathChar(p)) {
    if (IsLeadByte(static_cast<unsigned char>(*p))) continue;
    // Under Windows rules any ':' is refused, not only one after a drive letter. Contained then
    // turns away ".", ".." and the empty name, because it requires a depth of one.
    if (IsPathSeparator(*p) || (windowsRules && IsDriveColon(*p))) return false;
  }
  return Contained(name, windowsRules);
}

bool IsValidFileName(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; p = AdvancePathChar(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsLeadByte(c)) continue;
    if (c < 32 || strchr("?*<>|\"", c)) return false;
    // A colon is accepted only at offset 0 or 1, so "C:name" passes and "name:x" fails.
    if (c == ':' && p - name > 1) return false;
  }
  return true;
}

void MakeValidFileName(char* name, bool strict) {
  for (char* p = name; *p; p = const_cast<char*>(AdvancePathChar(p))) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsLeadByte(c)) continue;
    if (c == '?' || c == '*' || (c == ':' && p - name > 1) ||
        (strict && (c < 32 || strchr("<>|\"", c)))) {
      *p = '_';
    }
  }
}

void ForwardToBackSlashes(char* src, char* dst, size_t dstSize) {
  if (dst && dst != src) {
    size_t n = strlen(src);
    // n >= dstSize leaves no room for the terminator; a dstSize of 0 leaves dst untouched.
    if (n >= dstSize) {
      if (dstSize) dst[0] = 0;
      return;
    }
    memcpy(dst, src, n + 1);
  } else {
    dst = src;
  }
  for (char* p = dst; *p; p++) {
    if (*p == '/') *p = '\\';
  }
}

bool IsDriveLetterPath(const char* path) {
  char c = SysCharUpper(path[0]);
  return c >= 'A' && c <= 'Z' && IsDriveColon(path[1]);
}

void PathRootOf(const char* path, char* out, size_t outSize) {
  if (outSize == 0) return;
  // Cleared first, so each case that writes nothing leaves an empty string. A drive root needs 4
  // characters.
  out[0] = 0;
  if (path[0] && !IsLeadByte(static_cast<unsigned char>(path[0])) && IsDriveColon(path[1])) {
    if (outSize >= 4) {
      out[0] = path[0];
      out[1] = ':';
      out[2] = '\\';
      out[3] = 0;
    }
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = nullptr;
  for (const char* p = path + 2; *p; p = AdvancePathChar(p)) {
    if (*p != '\\') continue;
    if (!server) {
      server = p;
      continue;
    }
    // "\\srv\share\x" gives "\\srv\share\". When the share has no backslash after it, the loop
    // ends without reaching here, and the whole "\\srv\share" is copied after the loop if it fits.
    size_t n = size_t(p + 1 - path);  // up to and including the backslash after the share
    if (n < outSize) {
      memcpy(out, path, n);
      out[n] = 0;
    }
    return;
  }
  if (server) {
    size_t n = strlen(path);
    if (n < outSize) memcpy(out, path, n + 1);
  }
}

int ParseVersionSuffix(char* name, WChar* wideName, bool strip) {
  char* semi = nullptr;
  for (char* p = name; *p; p = const_cast<char*>(AdvancePathChar(p))) {
    if (*p == ';') semi = p;
  }
  WChar* wideSemi = nullptr;
  if (wideName) {
    for (WChar* p = wideName; *p; p++) {
      if (*p == ';') wideSemi = p;
    }
  }
  int version = 0;
  // The narrow ";" wins, and the wide one is read only when the narrow name has none, but strip
  // cuts both. Example: "f.txt;3" gives 3 and leaves "f.txt".
  if (semi) {
    version = Decimal(semi + 1);
  } else if (wideSemi) {
    version = Decimal(wideSemi + 1);
  }
  if (strip) {
    if (semi) *semi = 0;
    if (wideSemi) *wideSemi = 0;
  }
  return version;
}

void FullPathName(const char* name, char* out, size_t outSize) {
  if (outSize == 0) return;
  if (SysFullPathName(name, out, outSize)) return;
  size_t n = strlen(name);
  if (n > outSize - 1) n = outSize - 1;
  memmove(out, name, n);
  out[n] = 0;
}

int CompareNoCase(const char* a, const char* b) { return SysCompareNoCase(a, b, -1); }

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // Counts above the int range are clamped, so the cast never turns negative; CompareNoCase passes
  // -1 for the whole string.
  return SysCompareNoCase(a, b, n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n));
}

/*
 * Decides which archive entries the run's file masks select. MatchesMasks walks the options' mask
 * list in order and asks MatchMask about each one. MatchMask treats a mask as a folder prefix, a
 * whole-name wildcard or a last-part pattern. It hands the name's last part to MatchWildcard for
 * the character-by-character "*" and "?" rules. When the options carry a hit table, each matching
 * mask's counter is increased as a side effect.
 */
#include "extract/name_masks.h"

#include <cstring>

#include "archive/format.h"
#include "fs/path_names.h"
#include "sys/locale.h"

namespace {

constexpr char kTempPrefix[] = "__kiv_";  // the system's temporary names

bool SameChar(char a, char b, bool matchCase) { return matchCase ? a == b : SysCharUpper(a) == SysCharUpper(b); }

int CompareN(const char* a, const char* b, size_t n, bool matchCase) {
  return matchCase ? strncmp(a, b, n) : CompareNoCaseN(a, b, n);
}

size_t WideLen(const WChar* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Length of the folder part (up to and including the last separator).
size_t FolderLength(const char* path) {
  // The result includes the separator: "a/b/c.txt" gives 4, and a name without a separator gives
  // 0.
  size_t length = 0;
  for (const char* p = path; *p; p = AdvancePathChar(p)) {
    if (IsPathSeparator(*p)) length = size_t(p - path) + 1;
  }
  return length;
}

bool SameFolder(const char* a, size_t aLength, const char* b, size_t bLength, bool matchCase) {
  return aLength == bLength && CompareN(a, b, aLength, matchCase) == 0;
}

}  // namespace

int MatchesMasks(ExtractOptions& options, const char* name, const WChar* wideName, bool* exact) {
  *exact = false;
  if (strlen(name) >= kMaxPath || (wideName && WideLen(wideName) >= kMaxPath)) return 0;
  options.fileMasks.ToStart();
  const char* mask;
  const WChar* wideMask;
  int found = 0;
  // Positions count from 1, so 0 can mean "no match" and maskHits is indexed with position - 1.
  for (int position = 1; options.fileMasks.Next(&mask, &wideMask); position++) {
    if (!MatchMask(mask, name, options.masksMatchCase)) continue;
    if (found == 0) {
      *exact = strlen(mask) == strlen(name) && CompareN(mask, name, strlen(name), options.masksMatchCase) == 0;
      found = position;
    }
    // Without a hit table the first match ends the scan; with one, every matching mask is counted,
    // though found keeps the first.
    if (!options.maskHits) break;
    options.maskHits[position - 1]++;
  }
  return found;
}

int MatchesMasks(ExtractOptions& options, const EntryHeader& header, bool* exact) {
  return MatchesMasks(options, header.name, header.wideName, exact);
}

bool MatchMask(const char* mask, const char* name, bool matchCase) {
  size_t maskLength = strlen(mask);
  // A mask that names a folder (or the entry itself).
  if (strlen(name) >= maskLength && CompareN(name, mask, maskLength, matchCase) == 0) {
    char next = name[maskLength];
    if (next == 0 || IsPathSeparator(next)) return true;
  }
  size_t maskFolder = FolderLength(mask);
  size_t nameFolder = FolderLength(name);
  // The whole mask equals the name's folder part: "docs/" matches "docs/a.txt".
  if (SameFolder(mask, maskLength, name, nameFolder, matchCase)) return true;
  bool wildFolder = false;
  for (size_t i = 0; i < maskFolder; i++) {
    if (mask[i] == '*' || mask[i] == '?') wildFolder = true;
  }
  // With a wildcard in the folder part, the whole name is compared, separators included.
  if (wildFolder) return MatchWildcard(mask, name, matchCase);
  if (!strpbrk(mask, "*?")) {
    if (!SameFolder(mask, maskFolder, name, nameFolder, matchCase)) return false;
  } else if (maskFolder != 0) {
    if (nameFolder < maskFolder || CompareN(name, mask, maskFolder, matchCase) != 0) return false;
  }
  const char* nameLast = name + nameFolder;
  // Literal masks reach this check too; the prefix is compared without case, whatever matchCase
  // says.
  if (CompareNoCaseN(nameLast, kTempPrefix, sizeof(kTempPrefix) - 1) == 0) return false;
  return MatchWildcard(mask + maskFolder, nameLast, matchCase);
}

bool MatchWildcard(const char* mask, const char* name, bool matchCase) {
  for (;;) {
    char m = *mask;
    if (m == 0) return *name == 0;
    if (m == '*') {
      const char* rest = mask + 1;
      if (*rest == 0) return true;
      if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;
      const char* nameDot = strchr(name, '.');
      // "*." takes "readme" and "a.", where the first dot is the last character.
      if (rest[0] == '.' && rest[1] == 0) return !nameDot || nameDot[1] == 0;
      // With a literal extension and one dot in the name, only extensions are compared: "*.txt"
      // against "notes.txt" compares "txt" with "txt", lengths 3 and 3.
      if (rest[0] == '.' && !strpbrk(rest, "*?") && nameDot && !strchr(nameDot + 1, '.')) {
        return strlen(rest + 1) == strlen(nameDot + 1) &&
               CompareN(rest + 1, nameDot + 1, strlen(nameDot + 1), matchCase) == 0;
      }
      // Otherwise every tail is tried, beginning at the name's first dot when the rest begins with
      // '.'.
      const char* from = (rest[0] == '.' && nameDot) ? nameDot : name;
      for (const char* p = from; *p; p++) {
        if (MatchWildcard(rest, p, matchCase)) return true;
      }
      return false;
    }
    if (m == '?') {
      if (*name == 0) return false;
      mask++;
      name++;
      continue;
    }
    if (*name && SameChar(m, *name, matchCase)) {
      mask++;
      name++;
      continue;
    }
    // A mask dot with the name used up is skipped, so "readme." also matches "readme".
    if (m == '.' && *name == 0) {
      mask++;
      continue;
    }
    return false;
  }
}

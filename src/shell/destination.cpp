/*
 * Builds the new destination after a folder pick by comparing the last folder names of the
 * proposed path and the chosen path, ignoring ASCII letter case.
 */
#include "shell/destination.h"

#include <cstdio>
#include <cstring>

namespace {

char LowerName(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; i++)
    if (LowerName(a[i]) != LowerName(b[i])) return false;
  return true;
}

// The last name of a path without trailing separators: its start and length.
const char* LastName(const char* path, size_t* length) {
  size_t end = strlen(path);
  while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/')) end--;
  size_t start = end;
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') start--;
  *length = end - start;
  return path + start;
}

}  // namespace

void JoinChosenFolder(const char* proposed, bool fromScript, const char* chosen, char* out, size_t outSize) {
  size_t appLength = 0, pickLength = 0;
  const char* app = LastName(proposed, &appLength);
  const char* pick = LastName(chosen, &pickLength);
  if (!fromScript || appLength == 0 || SameName(app, appLength, pick, pickLength)) {
    snprintf(out, outSize, "%s", chosen);
    return;
  }
  size_t chosenLength = strlen(chosen);
  // "D:\" already ends in a separator, so it becomes "D:\App", while "D:\Tools" becomes
  // "D:\Tools\App".
  bool separator = chosenLength > 0 && (chosen[chosenLength - 1] == '\\' || chosen[chosenLength - 1] == '/');
  int n = snprintf(out, outSize, "%s%s%.*s", chosen, separator ? "" : "\\", int(appLength), app);
  if (n < 0 || size_t(n) >= outSize) snprintf(out, outSize, "%s", chosen);  // too long: the pick alone
}

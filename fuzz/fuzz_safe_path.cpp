// Archived names of any shape: the safe form that extraction accepts never leaves the folder it
// is appended to, in the narrow and the wide form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fs/path_names.h"

namespace {

template <class C>
void CheckContained(const C* path) {
  size_t n = 0;
  while (path[n]) n++;
  if (n >= kMaxPath) __builtin_trap();
  if (IsPathSeparator(path[0]) || (path[0] && path[1] == ':')) __builtin_trap();
  int depth = 0;
  size_t i = 0;
  while (i <= n) {
    size_t start = i;
    while (i < n && !IsPathSeparator(path[i])) i++;
    size_t len = i - start;
    if (len == 2 && path[start] == '.' && path[start + 1] == '.') {
      if (--depth < 0) __builtin_trap();
    } else if (len > 0 && !(len == 1 && path[start] == '.')) {
      depth++;
    }
    i++;
  }
  if (depth < 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 3 * kMaxPath) return 0;
  char name[3 * kMaxPath + 1];
  memcpy(name, data, size);
  name[size] = 0;
  char safe[kMaxPath];
  MakeSafePath(name, safe);
  ToSystemSeparators(safe);
  if (IsContainedPath(safe)) CheckContained(safe);

  WChar wide[3 * kMaxPath + 1];
  size_t units = size / 2;
  for (size_t k = 0; k < units; k++) wide[k] = WChar(data[2 * k] | data[2 * k + 1] << 8);
  wide[units] = 0;
  WChar safeWide[kMaxPath];
  MakeSafePathW(wide, safeWide);
  ToSystemSeparatorsW(safeWide);
  if (IsContainedPathW(safeWide)) CheckContained(safeWide);
  return 0;
}

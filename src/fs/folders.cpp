/*
 * Creates folders one at a time or along a whole path, and sets folder times either by name or
 * through the leaf of a walk. Both time setters pick the given times through GivenTimes and lift a
 * read-only attribute only while the times are written.
 */
#include "fs/folders.h"

#include <cstring>

#include "fs/file_attributes.h"
#include "fs/path_names.h"
#include "sys/fileinfo.h"
#include "sys/walk.h"

int CreateFolder(const char* name, const WChar* wideName, uint32_t attributes) {
  int result = SysCreateDirectory(name, wideName);
  // Attributes are set only on success, and the creation result is returned whatever SetFileAttr
  // answers.
  if (result == 0) SetFileAttr(name, wideName, attributes);
  return result;
}

void CreateFolderChain(const char* name, const WChar* wideName, bool skipLastComponent) {
  char narrowPart[kMaxPath];
  if (wideName && wideName[0]) {
    WChar widePart[kMaxPath];
    size_t i = 0;
    for (; wideName[i] && i < kMaxPath - 1; i++) {
      // At each separator after the first character, the prefix before it is created, so a path of
      // three parts creates the first part, then the first two. The zero put there is overwritten
      // by the separator right after.
      if (wideName[i] == WChar(kSysSeparator) && i > 0) {
        widePart[i] = 0;
        // The narrow form of the same folder, for systems that take the narrow call.
        if (!SysNarrowFromWide(widePart, narrowPart, sizeof(narrowPart))) narrowPart[0] = 0;
        CreateFolder(narrowPart, widePart, 0);
      }
      widePart[i] = wideName[i];
    }
    // The whole path is created too only if the loop reached its end within kMaxPath - 1
    // characters and the path does not end with a separator, whose prefix the loop already made.
    if (!skipLastComponent && i > 0 && wideName[i] == 0 && wideName[i - 1] != WChar(kSysSeparator)) {
      if (!SysNarrowFromWide(wideName, narrowPart, sizeof(narrowPart))) narrowPart[0] = 0;
      CreateFolder(narrowPart, wideName, 0);
    }
    return;
  }
  size_t i = 0;
  for (; name[i] && i < kMaxPath - 1; i = size_t(AdvancePathChar(name + i) - name)) {
    if (name[i] == kSysSeparator && i > 0) {
      memcpy(narrowPart, name, i);
      narrowPart[i] = 0;
      CreateFolder(narrowPart, nullptr, 0);
    }
  }
  if (!skipLastComponent && i > 0 && name[i] == 0 && name[i - 1] != kSysSeparator) {
    CreateFolder(name, nullptr, 0);
  }
}

namespace {

// The times that are given and set, in creation, access, write order; false when none is.
bool GivenTimes(const TimeRecord* modification, const TimeRecord* creation,
                const TimeRecord* access, uint64_t times[3], const uint64_t* given[3]) {
  // This order matches the creation, access, write arguments of the time setters; a time that
  // converts to 0 counts as not given.
  const TimeRecord* records[3] = {creation, access, modification};
  for (int k = 0; k < 3; k++) {
    given[k] = nullptr;
    if (!records[k] || !records[k]->IsSet()) continue;
    times[k] = ToFileTime(*records[k]);
    if (times[k]) given[k] = &times[k];
  }
  return given[0] || given[1] || given[2];
}

}  // namespace

void SetDirectoryTimes(SysWalk* walk, const TimeRecord* modification, const TimeRecord* creation,
                       const TimeRecord* access) {
  if (!walk || !SysUseWideCalls()) return;  // folders take times only on the NT family
  uint64_t times[3];
  const uint64_t* given[3];
  if (!GivenTimes(modification, creation, access, times, given)) return;
  uint32_t attributes = SysWalkLeafAttributes(walk);
  // Unreadable attributes are not taken as read-only, so nothing is cleared or restored with
  // kInvalidAttributes; otherwise all attributes are cleared and the original set is put back.
  bool readOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly);
  if (readOnly) SysWalkSetLeafAttributes(walk, 0);
  SysWalkSetLeafTimes(walk, given[0], given[1], given[2]);
  if (readOnly) SysWalkSetLeafAttributes(walk, attributes);
}

void SetDirectoryTimes(const char* name, const TimeRecord* modification,
                       const TimeRecord* creation, const TimeRecord* access) {
  if (!SysUseWideCalls()) return;  // folders take times only on the NT family
  uint64_t times[3];
  const uint64_t* given[3];
  if (!GivenTimes(modification, creation, access, times, given)) return;
  uint32_t attributes = GetFileAttr(name, nullptr);
  bool readOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly);
  if (readOnly) SetFileAttr(name, nullptr, 0);
  SysSetPathTimes(name, given[0], given[1], given[2]);
  if (readOnly) SetFileAttr(name, nullptr, attributes);
}

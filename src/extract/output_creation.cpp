#include "extract/output_creation.h"

#include <cstdio>
#include <cstring>

#include "archive/charset.h"
#include "archive/disk_file.h"
#include "base/run_context.h"
#include "base/extract_ui.h"
#include "fs/file_attributes.h"
#include "fs/file_search.h"
#include "fs/folders.h"
#include "fs/path_names.h"

namespace {

// name's name part becomes the user's new name, which names a file in the same folder. False
// when the reply is not a plain name (a path, "..", a drive) or the result would not fit: the
// name is then left as it was.
bool TakeNewName(char* name, const char* reply) {
  if (!IsPlainName(reply)) return false;
  size_t keep = size_t(NamePart(name) - name);
  size_t length = strlen(reply);
  if (keep + length >= kMaxPath) return false;
  memmove(name + keep, reply, length + 1);
  return true;
}

}  // namespace

SysWalk* WalkToOutput(RunContext& run, const char* name, const WChar* wideName, OutputRoot root, bool create,
                      SysWalkResult* result) {
  char rootName[kMaxPath];
  WChar wideRoot[kMaxPath];
  size_t n = root.length < kMaxPath ? root.length : kMaxPath - 1;
  if (n > strlen(name)) n = strlen(name);
  memcpy(rootName, name, n);
  rootName[n] = 0;
  const WChar* wide = wideName && wideName[0] ? wideName : nullptr;
  size_t wn = 0;
  if (wide) {
    size_t wideLength = WideLength(wide);
    wn = root.wideLength < wideLength ? root.wideLength : wideLength;
    if (wn >= kMaxPath) wn = kMaxPath - 1;
    memcpy(wideRoot, wide, wn * sizeof(WChar));
  }
  wideRoot[wn] = 0;
  return SysWalkOpen(run.Walks(), rootName, wide ? wideRoot : nullptr, name + n, wide ? wide + wn : nullptr,
                     create, result);
}

bool CreateOutput(RunContext& run, DiskFile* file, char* name, uint32_t dosTime,
                  uint64_t size, bool* skipped, WChar* wideName, OutputRoot* root, uint32_t unixMode) {
  *skipped = false;
  bool aliasTried = false;
  bool replace = false;
  // The walk that finds the name free is the one the file is created through: every folder on
  // the way is opened once per file, not twice. (It makes missing folders as it goes; the file
  // is then created below them anyway.)
  SysWalk* freeWalk = nullptr;
  for (;;) {
    SysWalkResult why;
    SysWalk* walk = WalkToOutput(run, name, wideName, *root, file != nullptr, &why);
    if (!walk && why != SysWalkMissing) return false;  // a link on the way, or no folder
    uint32_t existing = walk ? SysWalkLeafAttributes(walk) : kInvalidAttributes;
    if (existing == kInvalidAttributes) {
      freeWalk = walk;
      break;
    }
    SysWalkClose(walk);
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(run, name, wideName)) continue;
    }
    char reply[kMaxPath];
    memcpy(reply, name, strlen(name) + 1);
    char answer = 0;
    run.Ui().AskReplace(&answer, reply, uint32_t(size), dosTime);
    if (answer == 'Y') {
      replace = true;
      break;
    }
    if (answer == 'R') {
      reply[kMaxPath - 1] = 0;
      if (TakeNewName(name, reply)) {
        if (wideName) wideName[0] = 0;
        root->wideLength = 0;
        continue;
      }
      // A new name that would put the file elsewhere (or does not fit): the file is not written.
      run.Ui().ShowError(nullptr, "Not renaming %s to %s: a new name is a name in the same folder", name,
                         reply);
      run.Errors().Record(ExitWarning);
      *skipped = true;
      return false;
    }
    if (answer == 'C') {
      run.Errors().Stop(ExitUserCancel);
      return false;
    }
    // "N", and any answer the interface could not give: keep the existing file.
    *skipped = true;
    return false;
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    SysWalkResult why;
    SysWalk* walk = freeWalk ? freeWalk : WalkToOutput(run, name, wideName, *root, true, &why);
    freeWalk = nullptr;
    if (!walk) return false;
    // A read-only file is made writable so that it can be replaced (Windows refuses otherwise).
    if (attempt > 0) SysWalkSetLeafAttributes(walk, 0);
    if (replace || !file) SysWalkDeleteLeaf(walk);
    if (!file) {
      bool gone = SysWalkLeafAttributes(walk) == kInvalidAttributes;
      SysWalkClose(walk);
      if (gone) return true;
      continue;
    }
    if (file->CreateNewBelow(walk, name, wideName, unixMode)) return true;  // the file owns the walk now
  }
  return false;
}

bool FreeShortNameAlias(RunContext& run, const char* name, const WChar* wideName) {
#ifdef _WIN32
  FoundFileInfo found;
  if (!LookUpFile(name, wideName, &found)) return false;
  const char* longName = NamePart(found.name);
  if (!longName[0] || !found.shortName[0] || CompareNoCase(longName, found.shortName) == 0) return false;
  if (CompareNoCase(NamePart(name), found.shortName) != 0) return false;

  char folder[kMaxPath];
  CopyPathPart(name, folder, sizeof(folder));
  char temp[kMaxPath];
  bool haveTemp = false;
  for (int n = 0; n < 10000; n += 123) {
    int written = snprintf(temp, sizeof(temp), "%srtmp%d", folder, n);
    if (written < 0 || size_t(written) >= sizeof(temp)) return false;
    if (!FileExists(temp, nullptr)) {
      haveTemp = true;
      break;
    }
  }
  if (!haveTemp) return false;
  run.ReleaseWalks();  // (the file renamed may be a folder the last walk passed through)
  char longPath[kMaxPath];
  int written = snprintf(longPath, sizeof(longPath), "%s%s", folder, longName);
  if (written < 0 || size_t(written) >= sizeof(longPath)) return false;
  if (!RenameFileByName(longPath, temp)) return false;
  DiskFile placeholder(nullptr);
  bool created = !FileExists(name, wideName) && placeholder.CreateNew(name, nullptr);
  RenameFileByName(temp, longPath);  // the long-named file gets a new alias: name is taken
  if (created) placeholder.Remove();
  return true;
#else
  (void)run;
  (void)name;
  (void)wideName;
  return false;  // no short aliases here
#endif
}

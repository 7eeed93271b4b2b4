#include "extract/unix_entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_context.h"
#include "base/extract_options.h"
#include "base/extract_ui.h"
#include "fs/path_names.h"
#include "sys/error_text.h"
#include "sys/fileinfo.h"
#include "sys/unix_entry.h"

namespace {

void PutValue(ByteBuffer* b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b->Push(uint8_t(v >> (8 * i)));
}

uint64_t GetValue(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

void PutText(ByteBuffer* b, const char* text) { b->Append(text, strlen(text) + 1); }

}  // namespace

namespace {

// Walks the parts of `path` (up to `end`) from a depth; false as soon as ".." climbs above 0.
bool WalkParts(const char* path, const char* end, long* depth) {
  const char* part = path;
  while (part < end) {
    const char* stop = part;
    while (stop < end && !IsPathSeparator(*stop)) stop++;
    size_t length = size_t(stop - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
      if (--*depth < 0) return false;
    } else if (length != 0 && !(length == 1 && part[0] == '.')) {
      ++*depth;
    }
    part = stop < end ? stop + 1 : stop;
  }
  return true;
}

}  // namespace

bool LinkStaysInside(const char* linkPath, const char* target) {
  if (!target[0] || IsPathSeparator(target[0])) return false;
  if (target[1] == ':') return false;  // a drive
  const char* folderEnd = linkPath;
  for (const char* p = linkPath; *p; p++)
    if (IsPathSeparator(*p)) folderEnd = p;
  long depth = 0;
  return WalkParts(linkPath, folderEnd, &depth) && WalkParts(target, target + strlen(target), &depth);
}

void DeferredUnixEntries::AddFolder(const char* path, uint32_t mode, uint64_t modificationTime,
                                    uint64_t accessTime) {
  PutValue(&folders, mode, 4);
  PutValue(&folders, modificationTime, 8);
  PutValue(&folders, accessTime, 8);
  PutText(&folders, path);
}

void DeferredUnixEntries::AddLink(const char* relativePath, const char* target) {
  PutText(&links, relativePath);
  PutText(&links, target);
}

void DeferredUnixEntries::Finish(RunContext& run, const char* archiveName) {
  ExtractOptions& options = run.options;
  for (size_t at = 0; at < links.size();) {
    const char* path = reinterpret_cast<const char*>(links.data() + at);
    const char* target = path + strlen(path) + 1;
    at = size_t(target + strlen(target) + 1 - reinterpret_cast<const char*>(links.data()));
    int error = SysCreateLinkBelow(options.destination, path, target, false);
    if (SysIsExistsError(error)) {
      char answer = 'N';
      char shown[1024];
      snprintf(shown, sizeof(shown), "%s", path);
      run.Ui().AskReplace(&answer, shown, 0, 0);
      if (answer == 'C') {
        run.Errors().Stop(ExitUserCancel);
        return;
      }
      if (answer != 'Y') continue;
      error = SysCreateLinkBelow(options.destination, path, target, true);
    }
    if (error != 0) {
      run.Errors().NoteSystemError(error);
      run.Errors().ShowWithReason(archiveName, "Cannot create link %s", path);
      run.Errors().Record(ExitCreateFailed);
    }
  }
  links.Clear();
  // Deepest first: a folder's own time is set after its subfolders have been finished.
  size_t count = 0;
  for (size_t at = 0; at < folders.size(); count++)
    at += 20 + strlen(reinterpret_cast<const char*>(folders.data() + at + 20)) + 1;
  const uint8_t** records = static_cast<const uint8_t**>(malloc((count ? count : 1) * sizeof(uint8_t*)));
  if (!records) {
    run.Errors().StopOutOfMemory();
    return;
  }
  size_t n = 0;
  for (size_t at = 0; at < folders.size(); n++) {
    records[n] = folders.data() + at;
    at += 20 + strlen(reinterpret_cast<const char*>(folders.data() + at + 20)) + 1;
  }
  while (n > 0) {
    const uint8_t* r = records[--n];
    const char* path = reinterpret_cast<const char*>(r + 20);
    uint64_t modification = GetValue(r + 4, 8), access = GetValue(r + 12, 8);
    SysSetPathTimes(path, nullptr, access ? &access : nullptr, modification ? &modification : nullptr);
    uint32_t mode = uint32_t(GetValue(r, 4));
    if (!options.keepSpecialBits) mode &= ~kUnixSpecialBits;
    if (!SysSetUnixMode(path, mode)) {
      run.Errors().NoteSystemError(SysLastError());
      run.Errors().ShowWithReason(archiveName, "Cannot set the mode of %s", path);
      run.Errors().Record(ExitWarning);
    }
  }
  free(records);
  folders.Clear();
}

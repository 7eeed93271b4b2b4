#include "extract/unix_entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_context.h"
#include "base/extract_options.h"
#include "base/extract_ui.h"
#include "fs/path_names.h"
#include "extract/output_creation.h"
#include "fs/file_attributes.h"
#include "fs/folders.h"
#include "sys/error_text.h"
#include "sys/fileinfo.h"
#include "sys/unix_entry.h"
#include "sys/walk.h"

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

void DeferredUnixEntries::AddFolder(const char* path, size_t rootLength, uint32_t mode,
                                    uint64_t modificationTime, uint64_t accessTime) {
  PutValue(&folders, mode, 4);
  PutValue(&folders, modificationTime, 8);
  PutValue(&folders, accessTime, 8);
  PutValue(&folders, rootLength, 4);
  PutText(&folders, path);
}

void DeferredUnixEntries::AddLink(const char* relativePath, const char* target) {
  PutText(&links, relativePath);
  PutText(&links, target);
}

namespace {

// One link of the run: where it goes (its relative path with "/" between the parts, no "." or
// empty parts), what it holds, and whether this run has made it.
struct RunLink {
  const char* path;
  const char* target;
  const char* key;
  bool made;
};

int CompareKeys(const void* a, const void* b) {
  return strcmp((*static_cast<RunLink* const*>(a))->key, (*static_cast<RunLink* const*>(b))->key);
}

// Appends the parts of text (up to end) to the key of length *length; ".." takes the last part
// off. False when ".." climbs above the top or the key would not fit.
bool AppendParts(char* key, size_t* length, const char* text, const char* end) {
  for (const char* part = text; part < end;) {
    const char* stop = part;
    while (stop < end && !IsPathSeparator(*stop)) stop++;
    size_t n = size_t(stop - part);
    if (n == 2 && part[0] == '.' && part[1] == '.') {
      if (*length == 0) return false;
      while (*length > 0 && key[*length - 1] != '/') --*length;
      if (*length > 0) --*length;
    } else if (n != 0 && !(n == 1 && part[0] == '.')) {
      if (*length + 1 + n >= kMaxPath) return false;
      if (*length > 0) key[(*length)++] = '/';
      memcpy(key + *length, part, n);
      *length += n;
    }
    key[*length] = 0;
    part = stop < end ? stop + 1 : stop;
  }
  return true;
}

class RunLinks {
 public:
  RunLinks(const char* destination, RunLink** sorted, size_t count)
      : destination(destination), sorted(sorted), count(count) {}

  RunLink* Find(const char* key) const {
    RunLink probe{nullptr, nullptr, key, false};
    RunLink* p = &probe;
    void* found = bsearch(&p, sorted, count, sizeof(RunLink*), CompareKeys);
    return found ? *static_cast<RunLink**>(found) : nullptr;
  }

  // true when the link's target, followed part by part from the link's folder, passes through
  // no link: neither one of this run's (made or still to be made, in any order) nor one that
  // was in the destination before. Only the last part may name one of this run's links that is
  // either made already or not there yet (a link to a link, as libraries have). Then what the
  // target reaches is what its text says, and that stays inside (LinkStaysInside).
  bool WalksThroughNoLink(const RunLink& link) const {
    char key[kMaxPath];
    size_t length = 0;
    key[0] = 0;
    const char* folderEnd = link.key;
    for (const char* p = link.key; *p; p++)
      if (*p == '/') folderEnd = p;
    if (!AppendParts(key, &length, link.key, folderEnd)) return false;
    const char* target = link.target;
    const char* end = target + strlen(target);
    for (const char* part = target; part < end;) {
      const char* stop = part;
      while (stop < end && !IsPathSeparator(*stop)) stop++;
      if (!AppendParts(key, &length, part, stop)) return false;
      bool last = true;
      for (const char* rest = stop; rest < end; rest++)
        if (!IsPathSeparator(*rest)) last = false;
      if (length > 0 && !IsDotPart(part, stop)) {
        RunLink* other = Find(key);
        bool onDisk = IsLinkOnDisk(key);
        if (other ? !last || (onDisk && !other->made) : onDisk) return false;
      }
      part = stop < end ? stop + 1 : stop;
    }
    return true;
  }

 private:
  static bool IsDotPart(const char* part, const char* stop) {
    size_t n = size_t(stop - part);
    return n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.');
  }
  bool IsLinkOnDisk(const char* key) const {
    char full[kMaxPath * 2];
    int written = snprintf(full, sizeof(full), "%s%s%s", destination,
                           destination[0] && !IsPathSeparator(destination[strlen(destination) - 1]) ? "/" : "",
                           key);
    if (written < 0 || size_t(written) >= sizeof(full)) return true;  // (taken as one: refused)
    SysUnixEntry entry;
    return SysGetUnixEntry(destination[0] ? full : key, &entry) &&
           (entry.mode & kUnixKindMask) == kUnixKindLink;
  }

  const char* destination;
  RunLink** sorted;
  size_t count;
};

}  // namespace

void DeferredUnixEntries::Finish(RunContext& run, const char* archiveName) {
  if (!MakeLinks(run, archiveName)) return;
  FinishFolders(run, archiveName);
}

bool DeferredUnixEntries::MakeLinks(RunContext& run, const char* archiveName) {
  ExtractOptions& options = run.options;
  size_t count = 0;
  for (size_t at = 0; at < links.size(); count++) {
    const char* path = reinterpret_cast<const char*>(links.data() + at);
    const char* target = path + strlen(path) + 1;
    at = size_t(target + strlen(target) + 1 - reinterpret_cast<const char*>(links.data()));
  }
  RunLink* all = static_cast<RunLink*>(malloc((count ? count : 1) * sizeof(RunLink)));
  RunLink** sorted = static_cast<RunLink**>(malloc((count ? count : 1) * sizeof(RunLink*)));
  if (!all || !sorted) {
    free(all);
    free(sorted);
    run.Errors().StopOutOfMemory();
    return false;
  }
  // The keys go to one buffer (their offsets first: the buffer moves while it grows).
  ByteBuffer keys;
  size_t n = 0;
  for (size_t at = 0; at < links.size(); n++) {
    RunLink& link = all[n];
    link.path = reinterpret_cast<const char*>(links.data() + at);
    link.target = link.path + strlen(link.path) + 1;
    link.made = false;
    char key[kMaxPath];
    size_t length = 0;
    key[0] = 0;
    AppendParts(key, &length, link.path, link.path + strlen(link.path));
    link.key = reinterpret_cast<const char*>(keys.size());
    keys.Append(key, length + 1);
    sorted[n] = &link;
    at = size_t(link.target + strlen(link.target) + 1 - reinterpret_cast<const char*>(links.data()));
  }
  for (size_t i = 0; i < count; i++)
    all[i].key = reinterpret_cast<const char*>(keys.data()) + reinterpret_cast<size_t>(all[i].key);
  qsort(sorted, count, sizeof(RunLink*), CompareKeys);
  RunLinks known(options.destination, sorted, count);
  bool going = true;
  for (size_t i = 0; i < count && going; i++) {
    RunLink& link = all[i];
    const char* path = link.path;
    const char* target = link.target;
    if (!known.WalksThroughNoLink(link)) {
      run.Ui().ShowError(archiveName, "Not creating link %s -> %s: it leads through another link", path, target);
      run.Errors().Record(ExitWarning);
      continue;
    }
    int error = SysCreateLinkBelow(options.destination, path, target, false);
    if (SysIsExistsError(error)) {
      char answer = 'N';
      char shown[1024];
      snprintf(shown, sizeof(shown), "%s", path);
      run.Ui().AskReplace(&answer, shown, 0, 0);
      if (answer == 'C') {
        run.Errors().Stop(ExitUserCancel);
        going = false;
        break;
      }
      if (answer != 'Y') continue;
      error = SysCreateLinkBelow(options.destination, path, target, true);
    }
    if (error != 0) {
      run.Errors().NoteSystemError(error);
      run.Errors().ShowWithReason(archiveName, "Cannot create link %s", path);
      run.Errors().Record(ExitCreateFailed);
    } else {
      link.made = true;
    }
  }
  free(sorted);
  free(all);
  links.Clear();
  return going;
}

void DeferredUnixEntries::FinishFolders(RunContext& run, const char* archiveName) {
  ExtractOptions& options = run.options;
  // Deepest first: a folder's own time is set after its subfolders have been finished.
  size_t count = 0;
  for (size_t at = 0; at < folders.size(); count++)
    at += 24 + strlen(reinterpret_cast<const char*>(folders.data() + at + 24)) + 1;
  const uint8_t** records = static_cast<const uint8_t**>(malloc((count ? count : 1) * sizeof(uint8_t*)));
  if (!records) {
    run.Errors().StopOutOfMemory();
    return;
  }
  size_t n = 0;
  for (size_t at = 0; at < folders.size(); n++) {
    records[n] = folders.data() + at;
    at += 24 + strlen(reinterpret_cast<const char*>(folders.data() + at + 24)) + 1;
  }
  while (n > 0) {
    const uint8_t* r = records[--n];
    const char* path = reinterpret_cast<const char*>(r + 24);
    uint64_t modification = GetValue(r + 4, 8), access = GetValue(r + 12, 8);
    uint32_t mode = uint32_t(GetValue(r, 4));
    if (!options.keepSpecialBits) mode &= ~kUnixSpecialBits;
    // Through a walk from the destination that follows no link: a folder swapped for a link
    // while the run went on (or a folder above it) takes neither a time nor a mode elsewhere.
    SysWalkResult why;
    SysWalk* walk = WalkToOutput(run, path, nullptr, OutputRoot{size_t(GetValue(r + 20, 4)), 0}, false, &why);
    bool done = walk && (SysWalkLeafAttributes(walk) & kAttrReparsePoint) == 0;
    if (done) {
      SysWalkSetLeafTimes(walk, nullptr, access ? &access : nullptr, modification ? &modification : nullptr);
      done = SysWalkSetLeafUnixMode(walk, mode);
    }
    if (walk) SysWalkClose(walk);
    if (!done) {
      run.Errors().NoteSystemError(SysLastError());
      run.Errors().ShowWithReason(archiveName, "Cannot set the mode of %s", path);
      run.Errors().Record(ExitWarning);
    }
  }
  free(records);
  folders.Clear();
}

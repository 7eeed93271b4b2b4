/*
 * Lists a folder with readdir and keeps the entries whose names match the mask's last part,
 * filling each one from stat. SysFindFirst splits the mask at its last '/' and allocates a Search
 * holding the open folder and both parts. It returns that Search only once a first entry was
 * found; SysFindNext continues the same listing and SysFindClose releases it. A mask without
 * wildcards skips the listing, looks up that one name and leaves dir null, so the next call
 * reports no more files.
 */
#include "sys/dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/fileinfo.h"

namespace {

struct Search {
  DIR* dir;
  char folder[4096];   // with its trailing separator, may be empty
  char pattern[1024];  // last part of the mask
};

// "*" and "?" as the system's search has them; "*.*" also takes names without a dot.
bool Matches(const char* pattern, const char* name) {
  // Bytes compare exactly, so case matters. The last star is remembered for backtracking: for
  // "a*c" and "abxc", a mismatch at 'b' retries the star one name byte further on, until "c" meets
  // "c".
  if (strcmp(pattern, "*.*") == 0) pattern = "*";
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == 0;
}

bool HasWild(const char* s) { return strpbrk(s, "*?") != nullptr; }

bool Fill(const char* folder, const char* name, SysFoundEntry* entry) {
  char path[4096 + 1024];
  size_t folderLen = strlen(folder), nameLen = strlen(name);
  if (folderLen + nameLen >= sizeof(path) || nameLen >= sizeof(entry->name)) return false;
  memcpy(path, folder, folderLen);
  memcpy(path + folderLen, name, nameLen + 1);
  struct stat st;
  // lstat is the fallback so that a dangling link is still reported, with the link's own status.
  if (stat(path, &st) != 0 && lstat(path, &st) != 0) return false;
  memset(entry, 0, sizeof(*entry));
  memcpy(entry->name, name, nameLen + 1);
  if (!SysWideFromNarrow(entry->name, entry->wideName, 1024)) entry->wideName[0] = 0;
  // A folder reports size 0. Anything else counts as an archive-marked file, read-only when the
  // owner lacks write permission.
  entry->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  entry->attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) entry->attributes |= kAttrReadOnly;
  struct stat own;
  if (lstat(path, &own) == 0 && S_ISLNK(own.st_mode)) entry->attributes |= kAttrReparsePoint;
  auto fileTime = [](const timespec& ts) {
    // Seconds and nanoseconds since 1970 become 100 ns ticks, plus the ticks from 1601 to 1970.
    return uint64_t(int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100) + 116444736000000000ull;
  };
  entry->writeTime = fileTime(st.st_mtim);
  entry->accessTime = fileTime(st.st_atim);
  entry->creationTime = fileTime(st.st_ctim);  // status change: the nearest there is
  return true;
}

bool NextMatch(Search* search, SysFoundEntry* entry, uint32_t* error) {
  for (;;) {
    // readdir returns null both at the end and on failure; only a changed errno tells the two
    // apart.
    errno = 0;
    dirent* d = readdir(search->dir);
    if (!d) {
      *error = errno ? uint32_t(errno) + 1000 : kSearchNoMoreFiles;
      return false;
    }
    // Names that do not match, or whose status cannot be read, are skipped.
    if (Matches(search->pattern, d->d_name) && Fill(search->folder, d->d_name, entry)) return true;
  }
}

}  // namespace

SysSearch SysFindFirst(const char* mask, const WChar* wideMask, SysFoundEntry* entry,
                       uint32_t* error, bool* usedWide) {
  char buffer[4096];
  const char* path = mask ? mask : "";
  // The wide mask, converted to UTF-8, wins when given; usedWide is always set false.
  if (wideMask && wideMask[0] && SysNarrowFromWide(wideMask, buffer, sizeof(buffer))) path = buffer;
  if (usedWide) *usedWide = false;
  const char* slash = strrchr(path, '/');
  const char* part = slash ? slash + 1 : path;
  size_t folderLen = size_t(part - path);
  // A mask ending in '/', or parts too long for Search, report file not found.
  if (*part == 0 || folderLen >= sizeof(Search::folder) || strlen(part) >= sizeof(Search::pattern)) {
    *error = kSearchFileNotFound;
    return nullptr;
  }
  Search* search = static_cast<Search*>(calloc(1, sizeof(Search)));
  if (!search) {
    *error = 8;
    return nullptr;
  }
  memcpy(search->folder, path, folderLen);
  search->folder[folderLen] = 0;
  strcpy(search->pattern, part);
  if (!HasWild(part)) {
    // One name: no folder listing needed.
    if (Fill(search->folder, part, entry)) return search;  // later calls find nothing more
    // A missing name in an existing folder is file not found; a missing folder is path not found.
    struct stat st;
    *error = (folderLen == 0 || stat(search->folder, &st) == 0) ? kSearchFileNotFound
                                                                : kSearchPathNotFound;
    free(search);
    return nullptr;
  }
  search->dir = opendir(folderLen ? search->folder : ".");
  if (!search->dir) {
    *error = (errno == ENOENT || errno == ENOTDIR) ? kSearchPathNotFound : uint32_t(errno) + 1000;
    free(search);
    return nullptr;
  }
  if (NextMatch(search, entry, error)) return search;
  // An empty listing counts as file not found rather than as the end of a search.
  if (*error == kSearchNoMoreFiles) *error = kSearchFileNotFound;
  closedir(search->dir);
  free(search);
  return nullptr;
}

bool SysFindNext(SysSearch handle, SysFoundEntry* entry, uint32_t* error) {
  Search* search = static_cast<Search*>(handle);
  if (!search || !search->dir) {
    *error = kSearchNoMoreFiles;
    return false;
  }
  return NextMatch(search, entry, error);
}

void SysFindClose(SysSearch handle) {
  Search* search = static_cast<Search*>(handle);
  if (!search) return;
  if (search->dir) closedir(search->dir);
  free(search);
}

#include "sys/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* PickName(const char* name, const WChar* wideName, char* buffer, size_t size) {
  if (wideName && wideName[0] && SysNarrowFromWide(wideName, buffer, size)) return buffer;
  return name ? name : "";
}

// Empties the folder open as dirFd, entry by entry relative to that handle: a symbolic link is
// unlinked, never followed, and a subfolder is opened without following links before it is
// emptied and removed. depth bounds the recursion.
bool EmptyFolderAt(int dirFd, int depth) {
  DIR* dir = depth <= 256 ? fdopendir(dirFd) : nullptr;
  if (!dir) {
    close(dirFd);
    return false;
  }
  // The names are read first (removing entries while a folder is read may skip some): one
  // heap block of NUL-separated names.
  char* names = nullptr;
  size_t used = 0, capacity = 0;
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    size_t n = strlen(e->d_name) + 1;
    if (used + n > capacity) {
      size_t grown = capacity + capacity / 4 + 4096 + n;
      char* bigger = static_cast<char*>(realloc(names, grown));
      if (!bigger) {
        ok = false;
        break;
      }
      names = bigger;
      capacity = grown;
    }
    memcpy(names + used, e->d_name, n);
    used += n;
  }
  int fd = dirfd(dir);
  for (size_t at = 0; at < used; at += strlen(names + at) + 1) {
    const char* entry = names + at;
    struct stat st;
    if (fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !EmptyFolderAt(sub, depth + 1)) ok = false;
      if (unlinkat(fd, entry, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(fd, entry, 0) != 0) {
      ok = false;
    }
  }
  free(names);
  closedir(dir);
  return ok;
}

}  // namespace

bool SysTempFolder(char* out, size_t outSize) {
  const char* t = getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  return snprintf(out, outSize, "%s", t) < int(outSize);
}

bool SysGetCurrentFolder(char* out, size_t outSize) { return getcwd(out, outSize) != nullptr; }
bool SysSetCurrentFolder(const char* name) { return chdir(name) == 0; }

SysCreateResult SysCreatePrivateFolder(const char* name, const WChar* wideName) {
  char buffer[4096];
  const char* path = PickName(name, wideName, buffer, sizeof(buffer));
  if (mkdir(path, 0700) == 0) return SysCreated;
  return errno == EEXIST ? SysNameExists : SysCreateFailed;
}

bool SysRemoveTree(const char* name, const WChar* wideName) {
  char buffer[4096];
  const char* path = PickName(name, wideName, buffer, sizeof(buffer));
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path) == 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = EmptyFolderAt(fd, 0);
  return rmdir(path) == 0 && ok;
}

bool SysDeleteAtRestart(const char*) { return false; }

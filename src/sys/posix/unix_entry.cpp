/*
 * Reads and sets the POSIX modes of entries and creates symbolic links below a root.
 * SysGetUnixEntry describes an entry with lstat and, for a link, also records what the link points
 * to. SysCreateLinkBelow walks the relative path folder by folder through descriptors, refuses
 * '..' and links in place of folders, and creates the link in the last folder it reaches.
 */
#include "sys/unix_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

bool SysHasUnixModes() { return true; }

bool SysGetUnixEntry(const char* path, SysUnixEntry* entry) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  entry->mode = uint32_t(st.st_mode);
  // targetMode starts as the entry's own mode. For a link it becomes the target's mode, or 0 when
  // the target cannot be reached.
  entry->targetMode = uint32_t(st.st_mode);
  entry->device = uint64_t(st.st_dev);
  entry->inode = uint64_t(st.st_ino);
  if (S_ISLNK(st.st_mode)) {
    // errno is saved and restored, so a failed stat of a dangling link leaves the caller's errno
    // unchanged.
    int saved = errno;
    struct stat target;
    if (stat(path, &target) == 0) {
      entry->targetMode = uint32_t(target.st_mode);
      entry->device = uint64_t(target.st_dev);
      entry->inode = uint64_t(target.st_ino);
    } else {
      entry->targetMode = 0;
    }
    errno = saved;
  }
  return true;
}

int SysReadLinkText(const char* path, char* out, size_t outSize) {
  if (outSize == 0) return -1;
  // One byte is kept for the terminator because readlink writes none; a target longer than
  // outSize-1 bytes comes back cut short.
  ssize_t n = readlink(path, out, outSize - 1);
  if (n < 0) return -1;
  out[n] = 0;
  return int(n);
}

bool SysSetUnixMode(const char* path, uint32_t mode) {
  return chmod(path, mode_t(mode & (kUnixPermissionBits | kUnixSpecialBits))) == 0;
}

bool SysSetHandleUnixMode(SysHandle handle, uint32_t mode) {
  return fchmod(handle, mode_t(mode & (kUnixPermissionBits | kUnixSpecialBits))) == 0;
}

bool SysIsExistsError(int error) { return error == EEXIST; }

int SysCreateLinkBelow(const char* root, const char* relative, const char* target, bool replace) {
  // Returns 0 or an errno value. The root itself is opened following links; only the folders below
  // it are opened without following.
  int folder = open(root && *root ? root : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  std::string rest = relative;
  size_t start = 0;
  int error = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) break;
    std::string part = rest.substr(start, slash - start);
    start = slash + 1;
    // Empty parts from repeated slashes, and '.', are skipped. A trailing slash leaves an empty
    // leaf, which is rejected below as EINVAL.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      error = EACCES;
      break;
    }
    // A folder of the path that is a link (or anything but a folder) stops the walk.
    int next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder is created and then opened. If mkdirat fails, its errno becomes the result.
    if (next < 0 && errno == ENOENT && mkdirat(folder, part.c_str(), 0777) == 0)
      next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // A link met with O_NOFOLLOW fails as ELOOP and is reported as ENOTDIR.
      error = errno == ELOOP ? ENOTDIR : errno;
      break;
    }
    close(folder);
    folder = next;
  }
  std::string leaf = rest.substr(start);
  if (error == 0 && (leaf.empty() || leaf == "." || leaf == "..")) error = EINVAL;
  if (error == 0 && symlinkat(target, folder, leaf.c_str()) != 0) {
    error = errno;
    struct stat st;
    // With replace, only a non-folder in the way is removed before the link is made again; a
    // folder in the way keeps EEXIST.
    if (error == EEXIST && replace && fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode) && unlinkat(folder, leaf.c_str(), 0) == 0) {
      error = symlinkat(target, folder, leaf.c_str()) == 0 ? 0 : errno;
    }
  }
  close(folder);
  return error;
}

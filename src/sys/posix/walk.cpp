/*
 * Resolves a root plus a relative path to an open descriptor of the leaf's parent folder and the
 * leaf's name. Later calls then act on the leaf through the *at functions without following links.
 * SysWalkOpen opens the root, then opens each folder part with O_NOFOLLOW, creating missing parts
 * when asked, and sorts any failure into link, missing or failed. The leaf calls take the SysWalk
 * it returns, and SysWalkClose releases that walk's descriptor and memory.
 */
#include "sys/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sys/fileinfo.h"

struct SysWalk {
  int folder = -1;  // the leaf's folder
  char leaf[1024] = {};
};

namespace {

const char* PickName(const char* name, const WChar* wideName, char* buffer, size_t size) {
  if (wideName && wideName[0] && SysNarrowFromWide(wideName, buffer, size)) return buffer;
  return name ? name : "";
}

// Opens the folder name below at without following a link; ELOOP or ENOTDIR when it is one.
int OpenFolderAt(int at, const char* name) {
  return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool LeafIsLink(SysWalk* walk) {
  struct stat st;
  return fstatat(walk->folder, walk->leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Nothing is held here: a walk opens its folder with one call.
struct SysWalkChain {};

SysWalkChain* SysWalkChainNew() { return new (std::nothrow) SysWalkChain; }
void SysWalkChainFree(SysWalkChain* chain) { delete chain; }
void SysWalkReleaseHeld(SysWalkChain*) {}

SysWalk* SysWalkOpen(SysWalkChain*, const char* root, const WChar* wideRoot, const char* relative,
                     const WChar* wideRelative, bool create, SysWalkResult* result) {
  *result = SysWalkFailed;
  char rootBuffer[4096], relativeBuffer[4096];
  const char* rootName = PickName(root, wideRoot, rootBuffer, sizeof(rootBuffer));
  const char* path = PickName(relative, wideRelative, relativeBuffer, sizeof(relativeBuffer));
  // A narrow name is copied into the buffer, cut to 4095 bytes, because the walk below writes a
  // NUL over each slash.
  if (path != relativeBuffer) {
    size_t n = strnlen(path, sizeof(relativeBuffer) - 1);
    memcpy(relativeBuffer, path, n);
    relativeBuffer[n] = 0;
  }
  char* part = relativeBuffer;
  while (*part == '/') part++;
  // An empty root means the current folder.
  int folder = open(rootName[0] ? rootName : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    *result = (errno == ENOENT || errno == ENOTDIR) ? SysWalkMissing : SysWalkFailed;
    return nullptr;
  }
  for (;;) {
    char* slash = strchr(part, '/');
    if (!slash) break;
    *slash = 0;
    // Empty parts and '.' are skipped; '..' fails the whole walk.
    if (part[0] && strcmp(part, ".") != 0) {
      if (strcmp(part, "..") == 0) {
        close(folder);
        *result = SysWalkFailed;
        return nullptr;
      }
      int next = OpenFolderAt(folder, part);
      if (next < 0 && errno == ENOENT && create) {
        // EEXIST also covers a folder that was created by someone else between the openat and the
        // mkdirat.
        if (mkdirat(folder, part, 0777) == 0 || errno == EEXIST) next = OpenFolderAt(folder, part);
      }
      if (next < 0) {
        int error = errno;
        struct stat st;
        // The lstat check catches a link even when openat fails with ENOTDIR rather than ELOOP.
        bool link = fstatat(folder, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        close(folder);
        *result = link || error == ELOOP ? SysWalkLink
                  : error == ENOENT      ? SysWalkMissing
                                         : SysWalkFailed;
        return nullptr;
      }
      close(folder);
      folder = next;
    }
    part = slash + 1;
  }
  // The last part, which may be empty, becomes the leaf. For example, 'a/b/c' ends with folder b
  // open and the leaf 'c'.
  SysWalk* walk = static_cast<SysWalk*>(malloc(sizeof(SysWalk)));
  // Returns null with result still set to SysWalkFailed.
  if (!walk) {
    close(folder);
    return nullptr;
  }
  walk->folder = folder;
  // A leaf name longer than 1023 bytes is cut to that length.
  size_t n = strnlen(part, sizeof(walk->leaf) - 1);
  memcpy(walk->leaf, part, n);
  walk->leaf[n] = 0;
  *result = SysWalkOk;
  return walk;
}

void SysWalkClose(SysWalk* walk) {
  if (!walk) return;
  close(walk->folder);
  free(walk);
}


uint32_t SysWalkLeafAttributes(SysWalk* walk) {
  struct stat st;
  if (fstatat(walk->folder, walk->leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return kInvalidAttributes;
  // Only the directory, archive and read-only attributes are produced, and a link is never marked
  // read-only.
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

SysHandle SysWalkCreateFile(SysWalk* walk, uint32_t unixMode) {
  // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included, instead of writing
  // through it. Only the permission bits of unixMode apply, further reduced by the umask.
  int fd = openat(walk->folder, walk->leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode_t(unixMode & 0777));
  return fd < 0 ? kInvalidHandle : fd;
}

// Returns 0 on success and 1 on any failure, with errno left as mkdirat set it.
int SysWalkCreateFolder(SysWalk* walk) { return mkdirat(walk->folder, walk->leaf, 0777) == 0 ? 0 : 1; }

// Removes only non-folders, because unlinkat without AT_REMOVEDIR fails on a folder.
bool SysWalkDeleteLeaf(SysWalk* walk) { return unlinkat(walk->folder, walk->leaf, 0) == 0; }

bool SysWalkSetLeafAttributes(SysWalk* walk, uint32_t attributes) {
  // O_PATH is not enough for fchmod on every system: open the leaf itself, never through a link.
  int fd = openat(walk->folder, walk->leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // A read-only folder on Windows still takes new files; here it would not, so folders keep
  // their permissions.
  if (ok && !S_ISDIR(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    // Read-only clears all three write bits, while writable restores only the owner's. For
    // example, 0444 made writable becomes 0644.
    mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (wanted != mode) ok = fchmod(fd, wanted) == 0;
  }
  close(fd);
  return ok;
}

bool SysWalkSetLeafUnixMode(SysWalk* walk, uint32_t mode) {
  mode_t wanted = mode_t(mode & 07777);
  // Never through a link: the leaf itself or nothing.
  if (fchmodat(walk->folder, walk->leaf, wanted, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // Only a system that refuses the no-follow flag takes the open-and-fchmod path, and O_NOFOLLOW
  // still makes that open fail on a link.
  if (errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  // (Systems without fchmodat's no-follow: open the leaf itself, then change the open one.)
  int fd = openat(walk->folder, walk->leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = fchmod(fd, wanted) == 0;
  close(fd);
  return ok;
}

bool SysWalkSetLeafTimes(SysWalk* walk, const uint64_t* creation, const uint64_t* lastAccess,
                         const uint64_t* lastWrite) {
  // A link is refused before any open, so the times are never set through it.
  if (LeafIsLink(walk)) return false;
  int fd = openat(walk->folder, walk->leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = SysSetFileTimes(fd, creation, lastAccess, lastWrite);
  close(fd);
  return ok;
}

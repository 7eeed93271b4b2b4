#include "sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The name to use: the wide one converted to UTF-8 when given, else the narrow one.
const char* PickName(const char* name, const WChar* wideName, char* buffer, size_t size) {
  if (wideName && wideName[0] && SysNarrowFromWide(wideName, buffer, size)) return buffer;
  return name ? name : "";
}

// The writer holds a write lock; a read lock (all a read-only handle can take) fails against it.
bool LockOpenFile(int fd, bool forWrite) {
#ifdef F_OFD_SETLK
  struct flock lock = {};
  lock.l_type = forWrite ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
  (void)fd;
  (void)forWrite;
  return false;
#endif
}

}  // namespace

SysHandle SysOpenFile(const char* name, const WChar* wideName, bool forWrite, bool shared) {
  char buffer[4096];
  int fd = open(PickName(name, wideName, buffer, sizeof(buffer)), (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kInvalidHandle;
  }
  return fd;
}

SysHandle SysCreateFile(const char* name, const WChar* wideName) {
  char buffer[4096];
  int fd = open(PickName(name, wideName, buffer, sizeof(buffer)), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kInvalidHandle : fd;
}

SysHandle SysCreateNewFile(const char* name, const WChar* wideName) {
  char buffer[4096];
  int fd = open(PickName(name, wideName, buffer, sizeof(buffer)),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? kInvalidHandle : fd;
}

bool SysCloseFile(SysHandle handle) { return close(int(handle)) == 0; }

int64_t SysReadFile(SysHandle handle, void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = read(int(handle), static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? int64_t(total) : -1;
    }
    if (n == 0) break;
    total += size_t(n);
    if (!isatty(int(handle)) && total < count) {
      struct stat st;
      if (fstat(int(handle), &st) == 0 && !S_ISREG(st.st_mode)) break;  // a pipe: return what came
    }
  }
  return int64_t(total);
}

bool SysWriteFile(SysHandle handle, const void* data, size_t count, size_t* written) {
  size_t total = 0;
  bool ok = true;
  while (total < count) {
    ssize_t n = write(int(handle), static_cast<const char*>(data) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    total += size_t(n);
  }
  if (written) *written = total;
  return ok;
}

bool SysSeekFile(SysHandle handle, int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekBegin ? SEEK_SET : origin == SeekCurrent ? SEEK_CUR : SEEK_END;
  return lseek(int(handle), off_t(offset), whence) >= 0;
}

int64_t SysTellFile(SysHandle handle) {
  off_t pos = lseek(int(handle), 0, SEEK_CUR);
  return pos < 0 ? -1 : int64_t(pos);
}

bool SysSetEndOfFile(SysHandle handle) {
  off_t pos = lseek(int(handle), 0, SEEK_CUR);
  return pos >= 0 && ftruncate(int(handle), pos) == 0;
}

bool SysReserveFileSpace(SysHandle handle, int64_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  return size > 0 && fallocate(int(handle), FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0;
#else
  (void)handle;
  (void)size;
  return false;
#endif
}

bool SysIsStreamDevice(SysHandle handle) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool SysDeleteFile(const char* name, const WChar* wideName) {
  char buffer[4096];
  return unlink(PickName(name, wideName, buffer, sizeof(buffer))) == 0;
}

// A lock of the open file description: it goes with the last handle to it, also when the process
// is killed. Where the system has no such locks nothing is marked and nothing counts as unused.
bool SysMarkInUse(SysHandle handle) { return LockOpenFile(int(handle), true); }

// The lock belongs to the open file, which the duplicate shares.
SysHandle SysKeepInUse(SysHandle handle) {
  int fd = fcntl(int(handle), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kInvalidHandle : fd;
}

bool SysDeleteIfUnused(const char* name) {
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, now;
  bool ok = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            LockOpenFile(fd, false);
  // Still the same file under that name when it goes.
  ok = ok && lstat(name, &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
       unlink(name) == 0;
  close(fd);
  return ok;
}

bool SysFlushFile(SysHandle handle) { return fsync(int(handle)) == 0 || errno == EINVAL; }

bool SysSetFileTimes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite) {
  // 100 ns units since 1601 -> timespec since 1970; creation time has no POSIX counterpart.
  const uint64_t kEpochDelta = 116444736000000000ull;
  struct timespec ts[2];
  const uint64_t* src[2] = {lastAccess, lastWrite};
  for (int i = 0; i < 2; i++) {
    if (!src[i]) {
      ts[i].tv_sec = 0;
      ts[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    int64_t v = int64_t(*src[i] - kEpochDelta);
    int64_t sec = v / 10000000, rem = v % 10000000;
    if (rem < 0) { rem += 10000000; sec--; }
    ts[i].tv_sec = time_t(sec);
    ts[i].tv_nsec = long(rem * 100);
  }
  if (!lastAccess && !lastWrite) return true;
  return futimens(int(handle), ts) == 0;
}

bool SysSetFileTimesAndAttributes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                                  const uint64_t* lastWrite, uint32_t attributes) {
  if (!SysSetFileTimes(handle, creation, lastAccess, lastWrite)) return false;
  // Read-only takes the write permissions away; anything else leaves the file writable for its
  // owner (as the walk's attribute setter does).
  struct stat st;
  if (fstat(int(handle), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & 0x01) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return wanted == mode || fchmod(int(handle), wanted) == 0;
}

SysHandle SysStdout() { return 1; }
SysHandle SysStderr() { return 2; }
SysHandle SysStdin() { return 0; }

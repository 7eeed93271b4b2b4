/*
 * Handles files by name with stat, chmod, mkdir, rename and utimensat, converting a wide name to
 * UTF-8 first when one is given. File times cross between 100 ns ticks since 1601 and POSIX
 * timespecs through the epoch offset. ToTimespec does that step for the time setter and both
 * time-zone conversions. Only the directory, archive and read-only attributes exist here.
 */
#include "sys/fileinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 -> 1970 in 100 ns units
constexpr uint64_t kTicksPerSecond = 10000000ull;

// The name to use: the wide one converted to UTF-8 when given, else the narrow one.
const char* PickName(const char* name, const WChar* wideName, char* buffer, size_t size) {
  if (wideName && wideName[0] && SysNarrowFromWide(wideName, buffer, size)) return buffer;
  return name ? name : "";
}

bool StatName(const char* path, struct stat* st) {
  if (stat(path, st) == 0) return true;
  return lstat(path, st) == 0;  // a dangling link still occupies the name
}

timespec ToTimespec(uint64_t fileTime) {
  // Floors toward earlier times so the nanoseconds stay positive: one tick before 1970 gives sec
  // -1 and tv_nsec 999999900.
  int64_t v = int64_t(fileTime - kEpochDelta);
  int64_t sec = v / int64_t(kTicksPerSecond), rem = v % int64_t(kTicksPerSecond);
  if (rem < 0) {
    rem += int64_t(kTicksPerSecond);
    sec--;
  }
  timespec ts;
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rem * 100);
  return ts;
}

}  // namespace

uint32_t SysGetFileAttributes(const char* name, const WChar* wideName) {
  char buffer[4096];
  struct stat st;
  if (!StatName(PickName(name, wideName, buffer, sizeof(buffer)), &st)) return kInvalidAttributes;
  // Whatever is not a folder is reported as archive; read-only follows the owner's write bit
  // alone.
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

bool SysSetFileAttributes(const char* name, const WChar* wideName, uint32_t attributes) {
  char buffer[4096];
  const char* path = PickName(name, wideName, buffer, sizeof(buffer));
  struct stat st;
  // stat follows links, so a link's target is checked and changed, unlike the getter's lstat
  // fallback.
  if (stat(path, &st) != 0) return false;
  // A read-only folder on Windows still takes new files; here it would not, so folders keep
  // their permissions.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  // Read-only clears every write bit, while writable adds only the owner's: 0644 becomes 0444, and
  // 0444 becomes 0644.
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (wanted == mode) return true;
  return chmod(path, wanted) == 0;
}

int SysCreateDirectory(const char* name, const WChar* wideName) {
  char buffer[4096];
  if (mkdir(PickName(name, wideName, buffer, sizeof(buffer)), 0777) == 0) return 0;
  // ENOENT and ENOTDIR mean a part of the path is missing or is not a folder.
  return (errno == ENOENT || errno == ENOTDIR) ? 2 : 1;
}

bool SysMoveFile(const char* from, const char* to) {
  struct stat st;
  // lstat makes even a dangling link at the target count as existing.
  if (lstat(to, &st) == 0) return false;
  return rename(from, to) == 0;
}

// rename replaces an existing target in one step.
bool SysReplaceFile(const char* from, const char* to) { return rename(from, to) == 0; }

bool SysSetPathTimes(const char* name, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite) {
  if (!lastAccess && !lastWrite) return true;  // no creation time here
  timespec ts[2];
  const uint64_t* src[2] = {lastAccess, lastWrite};
  for (int i = 0; i < 2; i++) {
    if (src[i]) {
      ts[i] = ToTimespec(*src[i]);
    } else {
      ts[i].tv_sec = 0;
      ts[i].tv_nsec = UTIME_OMIT;
    }
  }
  // Flags 0 make utimensat follow a link to its target.
  return utimensat(AT_FDCWD, name, ts, 0) == 0;
}

bool SysFullPathName(const char* name, char* out, size_t outSize) {
  if (!name || outSize == 0) return false;
  size_t len = strlen(name);
  if (name[0] == '/') {
    if (len >= outSize) return false;
    memcpy(out, name, len + 1);
    return true;
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) return false;
  size_t cwdLen = strlen(cwd);
  // The name is joined to the working folder without resolving '.' or '..': "a/b" in "/home/u"
  // gives "/home/u/a/b", and in "/" no second slash is added.
  bool slash = cwdLen > 0 && cwd[cwdLen - 1] == '/';
  size_t total = cwdLen + (slash ? 0 : 1) + len;
  if (total >= outSize) return false;
  memcpy(out, cwd, cwdLen);
  if (!slash) out[cwdLen++] = '/';
  memcpy(out + cwdLen, name, len + 1);
  return true;
}

uint64_t SysNowFileTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return uint64_t(int64_t(now.tv_sec) * int64_t(kTicksPerSecond) + now.tv_nsec / 100) + kEpochDelta;
}

bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  timespec ts = ToTimespec(utc);
  struct tm parts;
  if (!localtime_r(&ts.tv_sec, &parts)) return false;
  *local = uint64_t(int64_t(utc) + int64_t(parts.tm_gmtoff) * int64_t(kTicksPerSecond));
  return true;
}

bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  timespec ts = ToTimespec(local);
  struct tm parts;
  if (!gmtime_r(&ts.tv_sec, &parts)) return false;  // the local fields, read as if UTC
  // mktime reads the fields as local time and, with tm_isdst -1, decides daylight saving itself.
  parts.tm_isdst = -1;
  errno = 0;
  time_t seconds = mktime(&parts);
  // A result of -1 is also one second before 1970, so only a set errno means failure; the
  // sub-second part is added back afterwards.
  if (seconds == time_t(-1) && errno != 0) return false;
  *utc = uint64_t(int64_t(seconds) * int64_t(kTicksPerSecond) + int64_t(kEpochDelta)) +
         uint64_t(ts.tv_nsec / 100);
  return true;
}

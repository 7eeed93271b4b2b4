#include "sys/random.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace {

// Kernel call first: it needs no file descriptor and blocks only until the pool is seeded.
bool FromSyscall(unsigned char* p, size_t n, bool* unavailable) {
#if defined(__linux__) && defined(SYS_getrandom)
  while (n > 0) {
    const long got = syscall(SYS_getrandom, p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      *unavailable = errno == ENOSYS;
      return false;
    }
    p += got;
    n -= size_t(got);
  }
  return true;
#else
  *unavailable = true;
  return false;
#endif
}

bool FromDevice(unsigned char* p, size_t n) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = true;
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = false;
      break;
    }
    p += got;
    n -= size_t(got);
  }
  close(fd);
  return ok;
}

}  // namespace

bool SystemRandom(void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  bool unavailable = false;
  if (FromSyscall(p, n, &unavailable)) return true;
  // Only an old kernel without the call falls back to the device; any other failure is final.
  return unavailable && FromDevice(p, n);
}

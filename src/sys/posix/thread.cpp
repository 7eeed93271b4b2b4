/*
 * Maps the thread, lock and signal calls onto pthreads. SysStartThread allocates a SysThread
 * record holding the body and its context, and the new thread's entry Run reads them from it.
 * SysJoinThread waits and then frees that record, so each started thread must be joined exactly
 * once. SysLock and SysSignal keep a pthread mutex and condition variable inside their own fixed
 * byte storage, and SysSignal reaches the lock's storage directly as a friend.
 */
#include "sys/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

struct SysThread {
  pthread_t id;
  void (*body)(void*);
  void* context;
};

namespace {

void* Run(void* thread) {
  SysThread* t = static_cast<SysThread*>(thread);
  t->body(t->context);
  return nullptr;
}

// The storage arrays are used in place as the pthread objects; the static_asserts below check that
// they are large enough and aligned enough.
pthread_mutex_t* Mutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* Cond(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

}  // namespace

SysThread* SysStartThread(void (*body)(void*), void* context) {
  SysThread* t = static_cast<SysThread*>(malloc(sizeof(SysThread)));
  if (!t) return nullptr;
  // Filled before pthread_create, since Run may read them as soon as the thread exists.
  t->body = body;
  t->context = context;
  if (pthread_create(&t->id, nullptr, Run, t) != 0) {
    free(t);
    return nullptr;
  }
  return t;
}

void SysJoinThread(SysThread* thread) {
  if (!thread) return;
  pthread_join(thread->id, nullptr);
  free(thread);
}

int SysProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    // CPU_COUNT counts the processors in this process's affinity mask, which can be fewer than
    // those online; a zero falls through to the online count.
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16, "SysLock storage");
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 16, "SysSignal storage");

SysLock::SysLock() { pthread_mutex_init(Mutex(storage), nullptr); }
SysLock::~SysLock() { pthread_mutex_destroy(Mutex(storage)); }
void SysLock::Lock() { pthread_mutex_lock(Mutex(storage)); }
void SysLock::Unlock() { pthread_mutex_unlock(Mutex(storage)); }

SysSignal::SysSignal() { pthread_cond_init(Cond(storage), nullptr); }
SysSignal::~SysSignal() { pthread_cond_destroy(Cond(storage)); }
void SysSignal::Wait(SysLock& lock) { pthread_cond_wait(Cond(storage), Mutex(lock.storage)); }
void SysSignal::WaitFor(SysLock& lock, uint32_t milliseconds) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  // Adds to the wall-clock time with a carry. For example, tv_nsec 900000000 plus 250 ms gives ns
  // 1150000000, so one second carries into tv_sec and tv_nsec becomes 150000000.
  uint64_t ns = uint64_t(until.tv_nsec) + uint64_t(milliseconds % 1000) * 1000000u;
  until.tv_sec += time_t(milliseconds / 1000 + ns / 1000000000u);
  until.tv_nsec = long(ns % 1000000000u);
  pthread_cond_timedwait(Cond(storage), Mutex(lock.storage), &until);
}
void SysSignal::WakeAll() { pthread_cond_broadcast(Cond(storage)); }

uint64_t SysMemoryLimit() {
  uint64_t limit = UINT64_MAX;
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) limit = uint64_t(pages) * uint64_t(pageSize);
  const int resources[] = {RLIMIT_AS, RLIMIT_DATA};
  for (int resource : resources) {
    rlimit r;
    // Only finite soft limits can lower the result, and the smallest of physical memory, the
    // address-space limit and the data limit wins.
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY && uint64_t(r.rlim_cur) < limit)
      limit = uint64_t(r.rlim_cur);
  }
  // A 32-bit build is capped at 3 GiB whatever the physical memory and limits say.
  if (sizeof(void*) == 4 && limit > (uint64_t(3) << 30)) limit = uint64_t(3) << 30;
  return limit;
}

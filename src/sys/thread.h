// Threads for work that runs beside the main thread (the packer's workers): start one, wait for
// it, and a lock with a wake-up signal to hand work between them. Starting a thread can fail
// (no memory, a process limit): callers then go on with fewer threads, down to their own.
#pragma once
#include <cstdint>

#include "sys/held.h"

struct SysThread;

// Runs body(context) on a new thread; null when the system cannot start one.
SysThread* SysStartThread(void (*body)(void*), void* context);
// Waits until the thread's body has returned, and frees what SysStartThread took.
void SysJoinThread(SysThread* thread);
// The processors this process may run on (at least 1).
int SysProcessorCount();

// A lock (not recursive).
class SysLock {
 public:
  SysLock();
  ~SysLock();
  SysLock(const SysLock&) = delete;
  SysLock& operator=(const SysLock&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class SysSignal;
  alignas(16) unsigned char storage[64];
};

// Holds a SysLock for a scope.
using SysLocked = Held<SysLock>;

// Waiting for a change made under a lock: Wait releases the lock while it sleeps and holds it
// again when it returns (it may return without a WakeAll: check the condition in a loop).
class SysSignal {
 public:
  SysSignal();
  ~SysSignal();
  SysSignal(const SysSignal&) = delete;
  SysSignal& operator=(const SysSignal&) = delete;
  void Wait(SysLock& lock);
  // As Wait, for at most about milliseconds.
  void WaitFor(SysLock& lock, uint32_t milliseconds);
  void WakeAll();

 private:
  alignas(16) unsigned char storage[64];
};

// Bytes of memory this process can count on: the physical memory, lowered by the limits set
// on the process (its address space). Sizes how many workers with their own encoders may run.
uint64_t SysMemoryLimit();

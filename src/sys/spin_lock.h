// A lock for the few process-wide tables that runs on several threads may touch at once (the
// registry of secrets, the derived-key cache), held for a handful of instructions. Needs no
// system object, so that it also serves where no thread is ever started (the module).
#pragma once
#include <atomic>

#include "sys/held.h"

class SpinLock {
 public:
  void Lock() {
    while (flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { flag.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

// Holds a SpinLock for a scope.
using SpinLocked = Held<SpinLock>;

// Holds a lock (anything with Lock and Unlock) for a scope.
#pragma once

template <class Lock>
class Held {
 public:
  explicit Held(Lock& held) : lock(held) { lock.Lock(); }
  ~Held() { lock.Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& lock;
};

/*
 * Threads, a lock, a wake-up signal, the processor count and a memory limit, built on the Win32
 * calls. SysStartThread puts the body and context in a heap record, and Run unpacks that record on
 * the new thread. The record is freed only by SysJoinThread, which waits for the thread to end
 * before freeing it. SysLock and SysSignal keep their native objects inside their storage bytes. A
 * SysSignal wait goes through a SysLock's critical section, so the caller must already hold that
 * lock.
 */
#include "sys/thread.h"

#include <windows.h>

// Heap record shared by the starting thread and Run.
struct SysThread {
  HANDLE handle;
  void (*body)(void*);
  void* context;
};

namespace {

// Room for the encoders' deepest calls (the main thread has as much).
constexpr SIZE_T kStackReserve = SIZE_T(8) << 20;

DWORD WINAPI Run(LPVOID thread) {
  SysThread* t = static_cast<SysThread*>(thread);
  t->body(t->context);
  return 0;
}

CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
CONDITION_VARIABLE* Condition(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }

}  // namespace

SysThread* SysStartThread(void (*body)(void*), void* context) {
  SysThread* t = static_cast<SysThread*>(HeapAlloc(GetProcessHeap(), 0, sizeof(SysThread)));
  if (!t) return nullptr;
  t->body = body;
  t->context = context;
  // Body and context are set before this call because the new thread may run Run before handle is
  // assigned. The flag makes kStackReserve reserve address space only.
  t->handle = CreateThread(nullptr, kStackReserve, Run, t, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!t->handle) {
    HeapFree(GetProcessHeap(), 0, t);
    return nullptr;
  }
  return t;
}

void SysJoinThread(SysThread* thread) {
  if (!thread) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  HeapFree(GetProcessHeap(), 0, thread);
}

int SysProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) n++;
  if (n > 0) return n;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

// The build stops if a native object needs more than 64 bytes or more than 16-byte alignment.
static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 16, "SysLock storage");
static_assert(sizeof(CONDITION_VARIABLE) <= 64 && alignof(CONDITION_VARIABLE) <= 16, "SysSignal storage");

SysLock::SysLock() { InitializeCriticalSection(Section(storage)); }
SysLock::~SysLock() { DeleteCriticalSection(Section(storage)); }
void SysLock::Lock() { EnterCriticalSection(Section(storage)); }
void SysLock::Unlock() { LeaveCriticalSection(Section(storage)); }

SysSignal::SysSignal() { InitializeConditionVariable(Condition(storage)); }
SysSignal::~SysSignal() {}
// The critical section is released while sleeping and taken again before returning, so callers
// must hold lock and re-test their condition.
void SysSignal::Wait(SysLock& lock) { SleepConditionVariableCS(Condition(storage), Section(lock.storage), INFINITE); }
// A timeout and a wake-up look the same to the caller.
void SysSignal::WaitFor(SysLock& lock, uint32_t milliseconds) {
  SleepConditionVariableCS(Condition(storage), Section(lock.storage), milliseconds);
}
void SysSignal::WakeAll() { WakeAllConditionVariable(Condition(storage)); }

uint64_t SysMemoryLimit() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  // If the query fails, 1 GiB is used.
  if (!GlobalMemoryStatusEx(&status)) return uint64_t(1) << 30;
  // Returns the smaller of physical memory and the process's virtual address space.
  return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}

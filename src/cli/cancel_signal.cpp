#include "cli/cancel_signal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {
#ifdef _WIN32
volatile LONG gCancel = 0;
#else
volatile sig_atomic_t gCancel = 0;
#endif
}  // namespace

#ifdef _WIN32
static BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (InterlockedIncrement(&gCancel) > 1) return FALSE;  // the second: the system's handling
  return TRUE;
}

void CatchCancel() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
static void OnSignal(int number) {
  if (gCancel != 0) {  // the second: the signal's own effect
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  gCancel = 1;
}

void CatchCancel() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
  for (int number : numbers) {
    struct sigaction old;
    // A signal ignored when kiv started (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
  }
}
#endif

bool CancelAsked() { return gCancel != 0; }

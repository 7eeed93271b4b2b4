#include "base/run_context.h"

#include <cstdlib>

#include "base/messages.h"
#include "sys/walk.h"
#include "sys/secure_wipe.h"
#include "sys/spin_lock.h"

namespace {

// The runs alive in the process, for EndOutOfMemory only: an allocation without a way back
// (a name list growing, the allocator's new-handler) knows no run, and the process ends for all.
constexpr int kLiveRuns = 16;
RunContext* gLive[kLiveRuns];
SpinLock gLiveLock;

void DefaultExit(int code) { std::_Exit(code); }

}  // namespace

RunContext::RunContext(ExtractUi* newUi) : exitHook(DefaultExit), errors(*this), ui(&silent) {
  silent.run = this;
  SetUi(newUi);
  SpinLocked locked(gLiveLock);
  for (RunContext*& slot : gLive)
    if (!slot) {
      slot = this;
      break;
    }
}

RunContext::~RunContext() {
  SysWalkChainFree(walks);
  if (ui != &silent) ui->run = nullptr;
  SpinLocked locked(gLiveLock);
  for (RunContext*& slot : gLive)
    if (slot == this) slot = nullptr;
}

SysWalkChain* RunContext::Walks() {
  if (!walks) walks = SysWalkChainNew();
  return walks;
}

void RunContext::ReleaseWalks() { SysWalkReleaseHeld(walks); }

ExtractUi& RunContext::Ui() { return errors.Stopped() ? silent : *ui; }

void RunContext::SetUi(ExtractUi* newUi) {
  ui = newUi ? newUi : &silent;
  ui->run = this;
}

void RunContext::SetExitHook(ExitHook hook) { exitHook = hook ? hook : DefaultExit; }

void EndOutOfMemory() {
  RunContext* runs[kLiveRuns];
  {
    SpinLocked locked(gLiveLock);
    for (int i = 0; i < kLiveRuns; i++) runs[i] = gLive[i];
  }
  RunContext* last = nullptr;
  for (RunContext* run : runs) {
    if (!run) continue;
    if (last) {
      // Every other run is told and cleaned up too; the last one's end ends the process.
      last->Errors().StopOutOfMemory();
      if (last->closeOpenFiles) last->closeOpenFiles(*last);
      last->InstalledUi().FinishAfterFatal();
    }
    last = run;
  }
  if (last) last->Errors().ReportOutOfMemory();
  WipeRegisteredSecrets();
  std::_Exit(ExitOutOfMemory);
}

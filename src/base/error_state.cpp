/*
 * Keeps the run's exit code ranked by severity, turns failures the run cannot go on after into a
 * stop that the top level ends through Fail, and words each failure through the run's user
 * interface. Read, write, close and seek reports stop the run after their line; open and create
 * reports only show it. PollCancel, called during reading and writing, turns a pending cancel
 * request into a stop and pumps window messages.
 */
#include "base/error_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/extract_ui.h"
#include "base/messages.h"
#include "base/run_context.h"
#include "sys/error_text.h"
#include "sys/secure_wipe.h"
#include "sys/tick.h"

// A warning or cancel only replaces ExitOk, ExitFatal replaces ExitOk or ExitWarning, and any
// other code overwrites whatever is there: after ExitBadChecksum (3), a later ExitWarning leaves
// 3, while a later ExitWriteFailed makes it 5.
void ErrorState::Record(int newCode) {
  if (newCode == ExitBadChecksum) checksumFailures++;
  switch (newCode) {
    case ExitWarning:
    case ExitUserCancel:
      if (code == ExitOk) code = newCode;
      break;
    case ExitFatal:
      if (code == ExitOk || code == ExitWarning) code = newCode;
      break;
    default:
      code = newCode;
      break;
  }
}

void ErrorState::Stop(int newStopCode) {
  if (stopped) return;  // the first failure ends the run; what follows is its consequence
  Record(newStopCode);
  stopped = true;
  // Kept apart from code so that EndIfStopped ends with the first stop's code, whatever Record
  // ranks later.
  stopCode = newStopCode;
}

void ErrorState::Fail(int failCode) {
  Record(failCode);
  stopped = false;  // the user interface is told of the end itself
  // The process ends without destructors: no password or key may outlive it in memory.
  // The derived-key cache registers itself among these.
  WipeRegisteredSecrets();
  if (run.closeOpenFiles) run.closeOpenFiles(run);
  run.InstalledUi().FinishAfterFatal();
  run.exitHook(failCode);
  std::_Exit(failCode);
}

void ErrorState::StopOutOfMemory() {
  run.Ui().ShowErrorLine(run.Text(MSG_OUT_OF_MEMORY).text);
  Stop(ExitOutOfMemory);
}

void ErrorState::ReportOutOfMemory() {
  StopOutOfMemory();
  Fail(ExitOutOfMemory);
}

// Clears systemError once it is turned into text so the next report carries no stale reason, and
// empties ui.reason after the line so later lines show none.
void ErrorState::ShowWithReason(const char* archiveName, const char* format, const char* name) {
  ExtractUi& ui = run.Ui();
  SysErrorText(systemError, ui.reason, sizeof(ui.reason));
  systemError = 0;
  ui.ShowError(archiveName, format, name);
  ui.reason[0] = 0;
}

void ErrorState::ReportOpenFailure(const char* archiveName, const char* name) {
  ShowWithReason(archiveName && *archiveName ? archiveName : nullptr, run.Text(MSG_CANNOT_OPEN).text, name);
}

void ErrorState::ReportCreateFailure(const char* archiveName, const char* name) {
  ShowWithReason(archiveName, run.Text(MSG_CANNOT_CREATE).text, name);
}

void ErrorState::ReportReadFailure(const char* name) {
  ShowWithReason(nullptr, run.Text(MSG_READ_ERROR).text, name);
  Stop(ExitFatal);
}

void ErrorState::ReportWriteFailure(const char* name) {
  ShowWithReason(nullptr, run.Text(MSG_WRITE_ERROR).text, name);
  Stop(ExitWriteFailed);
}

void ErrorState::ReportCloseFailure(const char* name) {
  run.Ui().ShowError(nullptr, run.Text(MSG_CLOSE_ERROR).text, name);
  Stop(ExitFatal);
}

void ErrorState::ReportSeekFailure(const char* name) {
  run.Ui().ShowError(nullptr, run.Text(MSG_SILENT_SEEK_FAILED).text, name);
  Stop(ExitFatal);
}

bool ErrorState::AskRetryAfterWriteFailure(const char* name) {
  char text[1024];
  snprintf(text, sizeof(text), run.Text(MSG_WRITE_ERROR).text, name ? name : "");
  return run.Ui().AskRetry(text);
}

bool ErrorState::PollCancel() {
  if (stopped) return false;
  uint32_t now = TickCount();
  if (!pollStarted) {
    pollStarted = true;
    pollStartTick = now;
    lastPumpTick = now;
    return true;
  }
  // Unsigned subtraction survives tick wraparound: a start of 0xFFFFFFF0 and a now of 0x40 differ
  // by 80, still inside the 100 ms grace.
  if (uint32_t(now - pollStartTick) <= kCancelGraceMs) return true;
  if (run.State().cancelRequest != 0) {
    Stop(ExitUserCancel);
    return false;
  }
  // Reads and writes come thousands of times a second; the window only needs its messages a
  // few dozen times.
  if (uint32_t(now - lastPumpTick) < kPumpIntervalMs) return true;
  lastPumpTick = now;
  run.Ui().PumpMessages();
  return true;
}

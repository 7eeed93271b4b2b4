#include "base/error_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/extract_ui.h"
#include "base/messages.h"
#include "sys/error_text.h"
#include "sys/secure_wipe.h"
#include "sys/tick.h"

namespace {
void DefaultExit(int code) { std::_Exit(code); }
ErrorState::ExitHook gExitHook = DefaultExit;
ErrorState::CloseFilesHook gCloseFilesHook = nullptr;
}  // namespace

ErrorState& ErrorState::Instance() {
  static ErrorState state;
  return state;
}

void ErrorState::SetExitHook(ExitHook hook) { gExitHook = hook ? hook : DefaultExit; }
void ErrorState::SetCloseFilesHook(CloseFilesHook hook) { gCloseFilesHook = hook; }

void ErrorState::Record(int newCode) {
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

void ErrorState::Fail(int failCode) {
  Record(failCode);
  // The process ends without destructors: no password or key may outlive it in memory.
  // The derived-key cache registers itself among these.
  WipeRegisteredSecrets();
  if (gCloseFilesHook) gCloseFilesHook();
  Ui().FinishAfterFatal();
  gExitHook(failCode);
  std::_Exit(failCode);
}

void ErrorState::ReportOutOfMemory() {
  Ui().ShowErrorLine(LoadMessage(MSG_OUT_OF_MEMORY));
  Fail(ExitOutOfMemory);
}

void ErrorState::ShowWithReason(const char* archiveName, const char* format, const char* name) {
  ExtractUi& ui = Ui();
  SysErrorText(systemError, ui.reason, sizeof(ui.reason));
  systemError = 0;
  ui.ShowError(archiveName, format, name);
  ui.reason[0] = 0;
}

void ErrorState::ReportOpenFailure(const char* archiveName, const char* name) {
  ShowWithReason(archiveName && *archiveName ? archiveName : nullptr, LoadMessage(MSG_CANNOT_OPEN), name);
}

void ErrorState::ReportCreateFailure(const char* archiveName, const char* name) {
  ShowWithReason(archiveName, LoadMessage(MSG_CANNOT_CREATE), name);
}

void ErrorState::ReportReadFailure(const char* name) {
  ShowWithReason(nullptr, LoadMessage(MSG_READ_ERROR), name);
  Fail(ExitFatal);
}

void ErrorState::ReportWriteFailure(const char* name) {
  ShowWithReason(nullptr, LoadMessage(MSG_WRITE_ERROR), name);
  Fail(ExitWriteFailed);
}

void ErrorState::ReportCloseFailure(const char* name) {
  Ui().ShowError(nullptr, LoadMessage(MSG_CLOSE_ERROR), name);
  Fail(ExitFatal);
}

void ErrorState::ReportSeekFailure(const char* name) {
  Ui().ShowError(nullptr, LoadMessage(MSG_SILENT_SEEK_FAILED), name);
  Fail(ExitFatal);
}

bool ErrorState::AskRetryAfterWriteFailure(const char* name) {
  char text[1024];
  snprintf(text, sizeof(text), LoadMessage(MSG_WRITE_ERROR), name ? name : "");
  return Ui().AskRetry(text);
}

void ErrorState::PollCancel() {
  uint32_t now = TickCount();
  if (!pollStarted) {
    pollStarted = true;
    pollStartTick = now;
    lastPumpTick = now;
    return;
  }
  if (uint32_t(now - pollStartTick) <= kCancelGraceMs) return;
  if (Run().cancelRequest != 0) {
    Record(ExitUserCancel);
    Fail(ExitUserCancel);
  }
  // Reads and writes come thousands of times a second; the window only needs its messages a
  // few dozen times.
  if (uint32_t(now - lastPumpTick) < kPumpIntervalMs) return;
  lastPumpTick = now;
  Ui().PumpMessages();
}

// The process-wide record of how the run is going, and the exit code it ends with.
#pragma once
#include <cstdint>

enum ExitCode : int {
  ExitOk = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitBadChecksum = 3,
  ExitWriteFailed = 5,
  ExitOpenFailed = 6,
  ExitOutOfMemory = 8,
  ExitCreateFailed = 9,
  ExitUserCancel = 255,
};

class ErrorState {
 public:
  // The final step of Fail: ends the process with the code. Replaceable so that tests and kiv
  // can observe a fatal end; a hook that returns is followed by the process exit anyway.
  using ExitHook = void (*)(int code);
  // Closes every registered open file, deleting unfinished outputs (set by the disk file layer).
  using CloseFilesHook = void (*)();

  static ErrorState& Instance();

  void Reset() { code = ExitOk; systemError = 0; pollStarted = false; pollStartTick = lastPumpTick = 0; }
  void Record(int newCode);
  [[noreturn]] void Fail(int failCode);
  int Code() const { return code; }

  // Reporting helpers: each words a failure through ExtractUi.
  [[noreturn]] void ReportOutOfMemory();
  void ReportOpenFailure(const char* archiveName, const char* name);
  void ReportCreateFailure(const char* archiveName, const char* name);
  [[noreturn]] void ReportReadFailure(const char* name);
  [[noreturn]] void ReportWriteFailure(const char* name);
  [[noreturn]] void ReportCloseFailure(const char* name);
  [[noreturn]] void ReportSeekFailure(const char* name);
  bool AskRetryAfterWriteFailure(const char* name);
  // The system's error value of the call that just failed; the next report of a failure (open,
  // create, read, write, or a line shown with ShowWithReason) carries its text where the user
  // interface shows reasons (kiv does; the module's lines stay as they are).
  void NoteSystemError(int error) { systemError = error; }
  // Shows format with name through ShowError, with the noted system error as the reason.
  void ShowWithReason(const char* archiveName, const char* format, const char* name);

  // Turns a pending cancel request into a user break once 100 ms have passed since the first
  // call, and lets the window handle its messages at most every kPumpIntervalMs.
  void PollCancel();
  static constexpr uint32_t kCancelGraceMs = 100;
  static constexpr uint32_t kPumpIntervalMs = 40;

  static void SetExitHook(ExitHook hook);
  static void SetCloseFilesHook(CloseFilesHook hook);

 private:
  int code = ExitOk;
  int systemError = 0;
  bool pollStarted = false;
  uint32_t pollStartTick = 0;
  uint32_t lastPumpTick = 0;
};

inline ErrorState& Errors() { return ErrorState::Instance(); }

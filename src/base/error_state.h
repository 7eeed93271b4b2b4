// The record of how a run is going, and the exit code it ends with (one per RunContext).
#pragma once
#include <cstdint>

class RunContext;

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
  explicit ErrorState(RunContext& owner) : run(owner) {}
  ErrorState(const ErrorState&) = delete;
  ErrorState& operator=(const ErrorState&) = delete;

  void Reset() {
    code = ExitOk;
    systemError = 0;
    stopped = false;
    stopCode = ExitOk;
    pollStarted = false;
    pollStartTick = lastPumpTick = 0;
    checksumFailures = encryptedChecksumFailures = 0;
  }
  void Record(int newCode);
  int Code() const { return code; }
  // A checksum that failed on encrypted data (a file's, or a header that did not decrypt): a
  // wrong password is the likelier cause there. Records ExitBadChecksum like Record.
  void RecordEncryptedChecksumFailure() {
    encryptedChecksumFailures++;
    Record(ExitBadChecksum);
  }
  // Every checksum failure of the run (at least one) was on encrypted data.
  bool OnlyEncryptedChecksumFailures() const {
    return checksumFailures > 0 && checksumFailures == encryptedChecksumFailures;
  }

  // A failure the run cannot go on after (a read or write error, a cancel, no memory for the
  // decoder): the code is recorded and every layer returns to the run's top level, which ends
  // the process through EndIfStopped. Until then nothing more is shown or asked (the run's Ui()
  // is mute), read or written, so the user sees what a direct end would have shown.
  void Stop(int newStopCode);
  bool Stopped() const { return stopped; }
  // At the top level of a run: after a stop, the fatal end with the stop's code (which may
  // differ from the recorded one: a cancel after an error still ends with the cancel's code).
  void EndIfStopped() {
    if (stopped) Fail(stopCode);
  }
  int StopCode() const { return stopCode; }
  // The fatal end: wipes the registered secrets, removes unfinished outputs, lets the user
  // interface finish, and ends the process with failCode (recorded first).
  [[noreturn]] void Fail(int failCode);

  // Reporting helpers: each words a failure through ExtractUi; the ones for failures the run
  // cannot go on after stop it.
  void StopOutOfMemory();
  // The out-of-memory line and the fatal end at once (see also EndOutOfMemory).
  [[noreturn]] void ReportOutOfMemory();
  void ReportOpenFailure(const char* archiveName, const char* name);
  void ReportCreateFailure(const char* archiveName, const char* name);
  void ReportReadFailure(const char* name);
  void ReportWriteFailure(const char* name);
  void ReportCloseFailure(const char* name);
  void ReportSeekFailure(const char* name);
  bool AskRetryAfterWriteFailure(const char* name);
  // The system's error value of the call that just failed; the next report of a failure (open,
  // create, read, write, or a line shown with ShowWithReason) carries its text where the user
  // interface shows reasons (kiv does; the module's lines stay as they are).
  void NoteSystemError(int error) { systemError = error; }
  // Shows format with name through ShowError, with the noted system error as the reason.
  void ShowWithReason(const char* archiveName, const char* format, const char* name);

  // Turns a pending cancel request into a stop (user break) once 100 ms have passed since the
  // first call, and lets the window handle its messages at most every kPumpIntervalMs. False
  // when the run is stopped.
  bool PollCancel();
  static constexpr uint32_t kCancelGraceMs = 100;
  static constexpr uint32_t kPumpIntervalMs = 40;

 private:
  RunContext& run;
  int code = ExitOk;
  int systemError = 0;
  bool stopped = false;
  int stopCode = ExitOk;
  bool pollStarted = false;
  uint32_t pollStartTick = 0;
  uint32_t lastPumpTick = 0;
  uint32_t checksumFailures = 0;  // every ExitBadChecksum recorded
  uint32_t encryptedChecksumFailures = 0;
};

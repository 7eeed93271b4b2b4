// The engine's only door to the user. The module implements it with dialogs, kiv with a console.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "base/messages.h"

class RunContext;

// The part of a run the dialog (or console) and the engine both look at.
struct RunState {
  volatile int cancelRequest = 0;  // 1: the user asked to cancel; 2: the run is over
  void* messageOwner = nullptr;    // owner window of message boxes (the start dialog)
  int errorLines = 0;              // error lines written in this run
  void Reset() { cancelRequest = 0; errorLines = 0; }
};

enum AskPasswordKind { PasswordForData = 1, PasswordForHeaders = 2 };

// Answers of the module's replace prompt.
enum ReplaceResult { ReplaceYes = 1, ReplaceNo = 2, ReplaceYesToAll = 3, ReplaceRename = 4,
                     ReplaceCancel = 5, ReplaceNoToAll = 6 };

class ExtractUi {
 public:
  virtual ~ExtractUi() = default;

  // Password of up to 127 characters into a 128-byte buffer; true when non-empty.
  virtual bool AskPassword(int kind, const char* fileName, char* password128) = 0;
  // Name of the missing volume in a 1024-byte buffer (in and out); 1 confirmed, 0 cancelled.
  virtual int AskNextVolume(char* volumeName1024) = 0;
  // Answer letter: 'Y' replace, 'N' skip, 'R' renamed (name buffer changed), 'C' cancel.
  virtual void AskReplace(char* answer, char* name1024, uint32_t newSize, uint32_t newDosTime) = 0;
  // "Extracting %s" / "Skipping %s"; false when a cancel is pending.
  virtual bool ShowFileLine(const char* name, bool passedOver) = 0;
  // Formats and writes an error line (nothing while a cancel is pending or for an empty format).
  void ShowError(const char* archiveName, const char* format, ...);
  // Writes an error line without the cancel check; a null format counts an error without a line.
  virtual void ShowErrorLine(const char* format, ...);
  virtual void ShowMessage(const char* text) = 0;
  virtual void ShowProgress(int64_t total, int64_t done) = 0;

  // Platform hooks the error state needs.
  virtual void PumpMessages() {}
  virtual bool AskRetry(const char* text) { return false; }  // Retry/Cancel box for a write failure
  virtual void FinishAfterFatal() {}

  // The system's reason for the failure that the next error line reports (empty: none). A user
  // interface that shows reasons adds it to the line. It is set just before that line and
  // cleared after it.
  char reason[256] = {};

  // The run this interface serves (RunContext::SetUi sets it).
  RunContext* run = nullptr;

 protected:
  // The state of the run served, shared with the engine (the cancel request, error lines).
  RunState& Run();
  // A message's text in the run's language.
  MessageText Text(int id) const;
  // Writes one formatted error line; counting is done by the caller.
  virtual void WriteErrorLine(const char* text) = 0;
  // Shows the text ShowError formatted. A user interface whose writing may change the system's
  // last error, which the caller may still report, keeps it across the line here.
  virtual void ShowErrorText(const char* text) { ShowErrorLine("%s", text); }
  void VShowErrorLine(const char* format, va_list args);
};

// Stands in when a run has no user interface, or once it is stopped: answers no to everything,
// writes nothing.
class SilentUi : public ExtractUi {
 public:
  bool AskPassword(int, const char*, char* password128) override;
  int AskNextVolume(char*) override { return 0; }
  void AskReplace(char* answer, char*, uint32_t, uint32_t) override { *answer = 'N'; }
  bool ShowFileLine(const char*, bool) override;
  void ShowMessage(const char*) override {}
  void ShowProgress(int64_t, int64_t) override {}

 protected:
  void WriteErrorLine(const char*) override {}
};

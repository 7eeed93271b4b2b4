// The engine's only door to the user. The module implements it with dialogs, kiv with a console.
#pragma once
#include <cstdarg>
#include <cstdint>

// Shared run state: the dialog (or console) and the engine both look at it.
struct RunState {
  volatile int cancelRequest = 0;  // 1: the user asked to cancel; 2: the run is over
  void* messageOwner = nullptr;    // owner window of message boxes (the start dialog)
  int errorLines = 0;              // error lines written in this run
  void Reset() { cancelRequest = 0; errorLines = 0; }
};
RunState& Run();

enum AskPasswordKind { PasswordForData = 1, PasswordForHeaders = 2 };

// Results of the replace prompt.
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
  virtual void ShowProgress(int64_t total, int64_t done, int64_t unused1 = 0, int64_t unused2 = 0) = 0;
  virtual void AfterErrorShown() {}
  virtual void AfterMessageShown() {}

  // Platform hooks the error state needs.
  virtual void PumpMessages() {}
  virtual bool AskRetry(const char* text) { return false; }  // Retry/Cancel box for a write failure
  virtual void FinishAfterFatal() {}

  // The system's reason for the failure that the next error line reports (empty: none). A user
  // interface that shows reasons adds it to the line. One buffer serves every interface (it is
  // set just before that line and cleared after it), so that it lies in zero-filled memory.
  static inline char reason[256] = {};

 protected:
  // Writes one formatted error line; counting is done by the caller.
  virtual void WriteErrorLine(const char* text) = 0;
  // Shows the text ShowError formatted. A user interface whose writing may change the system's
  // last error, which the caller may still report, keeps it across the line here.
  virtual void ShowErrorText(const char* text) { ShowErrorLine("%s", text); }
  void VShowErrorLine(const char* format, va_list args);
};

// The process-wide user interface the engine talks to. Never null: a silent one stands in.
ExtractUi& Ui();
void SetExtractUi(ExtractUi* ui);

// The console side of the engine's door to the user: lines on stdout/stderr, a progress bar on a
// terminal, and prompts read from the terminal (passwords without echo).
#pragma once
#include <cstdio>
#include <string>

#include "base/extract_ui.h"

enum class ReplaceMode { Ask, Always, Never };

class ConsoleUi : public ExtractUi {
 public:
  bool AskPassword(int kind, const char* fileName, char* password128) override;
  int AskNextVolume(char* volumeName1024) override;
  void AskReplace(char* answer, char* name1024, uint32_t newSize, uint32_t newDosTime) override;
  bool ShowFileLine(const char* name, bool passedOver) override;
  void ShowMessage(const char* text) override;
  void ShowProgress(int64_t total, int64_t done) override;
  bool AskRetry(const char* text) override;
  void FinishAfterFatal() override;
  void PumpMessages() override;
  // The end of a run: the last file line, and the progress bar completed on its own line.
  void Finish();

  bool quiet = false;
  ReplaceMode replaceMode = ReplaceMode::Ask;
  // Extra wording for the file line ("Testing" instead of "Extracting").
  bool testing = false;
  // Where file lines, messages and the progress bar go (stderr when the data goes to stdout).
  FILE* out = stdout;

 protected:
  void WriteErrorLine(const char* text) override;

 private:
  void ClearProgress();
  // A file line is printed once its file is really being extracted (or passed over): a file that
  // the replace answer keeps is reported as kept instead.
  void FlushFileLine();
  std::string pendingName;
  bool pendingPassedOver = false;
  bool pending = false;
  bool answersEnded = false;  // the replace question found no more input: it is not asked again
  bool ReadLine(std::string* line, bool echo);
  // False when the question could not be asked (no terminal, or its input ended): the file is kept.
  bool AskReplaceOnce(char* answer, char* name1024);
  bool progressShown = false;
  int lastPercent = -1;
};

#include "base/extract_ui.h"

#include <cstdio>

#include "base/error_state.h"

namespace {

// Stands in when nobody has installed a user interface: answers no to everything, writes nothing.
class SilentUi : public ExtractUi {
 public:
  bool AskPassword(int, const char*, char* password128) override {
    password128[0] = 0;
    return false;
  }
  int AskNextVolume(char*) override { return 0; }
  void AskReplace(char* answer, char*, uint32_t, uint32_t) override { *answer = 'N'; }
  bool ShowFileLine(const char*, bool) override { return Run().cancelRequest == 0 && !Errors().Stopped(); }
  void ShowMessage(const char*) override {}
  void ShowProgress(int64_t, int64_t, int64_t, int64_t) override {}

 protected:
  void WriteErrorLine(const char*) override {}
};

SilentUi gSilent;
ExtractUi* gUi = &gSilent;
RunState gRun;

}  // namespace

RunState& Run() { return gRun; }
// A stopped run winds down to its top level without a word: it shows and asks nothing more.
ExtractUi& Ui() { return Errors().Stopped() ? gSilent : *gUi; }
void SetExtractUi(ExtractUi* ui) { gUi = ui ? ui : &gSilent; }

void ExtractUi::ShowError(const char* archiveName, const char* format, ...) {
  if (Run().cancelRequest != 0 || !format || !*format) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ShowErrorText(text);
}

void ExtractUi::VShowErrorLine(const char* format, va_list args) {
  if (!format) {
    Run().errorLines++;
    return;
  }
  if (!*format) return;
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  Run().errorLines++;
  WriteErrorLine(text);
}

void ExtractUi::ShowErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VShowErrorLine(format, args);
  va_end(args);
}

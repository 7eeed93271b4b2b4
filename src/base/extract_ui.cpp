/*
 * Gives ExtractUi its shared formatting and error-line counting, and SilentUi its answers.
 */
#include "base/extract_ui.h"

#include <cstdio>

#include "base/run_context.h"

bool SilentUi::AskPassword(int, const char*, char* password128) {
  password128[0] = 0;
  return false;
}

bool SilentUi::ShowFileLine(const char*, bool) {
  // Tells the engine to go on only while no cancel is requested and the run is not stopped.
  return Run().cancelRequest == 0 && !run->Errors().Stopped();
}

RunState& ExtractUi::Run() { return run->State(); }
MessageText ExtractUi::Text(int id) const { return run->Text(id); }

void ExtractUi::ShowError(const char* archiveName, const char* format, ...) {
  if (Run().cancelRequest != 0 || !format || !*format) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  // Longer lines are cut at 4095 characters.
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ShowErrorText(text);
}

void ExtractUi::VShowErrorLine(const char* format, va_list args) {
  // A null format counts an error without writing; an empty one neither counts nor writes.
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

#include "cli/cli_archive.h"

#include "archive/archive_reader.h"
#include "archive/disk_file.h"
#include "extract/error_state.h"
#include "sys/error_text.h"
#include "ui/extract_ui.h"
#include "ui/message_table.h"

int ProbeArchive(const char* name, ExtractUi* ui) {
  {
    DiskFile file;
    file.reportErrors = false;
    if (!file.Open(name)) {
      Errors().NoteSystemError(SysLastError());
      Errors().ReportOpenFailure(nullptr, name);
      return ExitOpenFailed;
    }
  }
  // The reader's own lines (a damaged main header, a header-password prompt) are not wanted here:
  // the command that follows shows them.
  SetExtractUi(nullptr);
  bool recognized;
  {
    ArchiveReader reader;
    recognized = reader.OpenOrReport(name) && reader.Recognize(true);
  }
  Errors().Reset();
  SetExtractUi(ui);
  if (recognized) return 0;
  ui->ShowError(nullptr, "%s: %s", name, LoadMessage(120));
  return ExitOpenFailed;
}

std::string MaskFromArgument(const char* argument) {
  std::string mask = argument;
  // Stored names use "\" between folders, and no stored name holds a "/" (kiv a refuses to
  // store a Unix name with a "\" as it stands, and "/" is a separator on Windows too).
  for (char& c : mask)
    if (c == '/') c = '\\';
  while (mask.size() > 1 && mask.back() == '\\') mask.pop_back();
  return mask;
}

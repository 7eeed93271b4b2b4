#include "shell/extract_all.h"

#include <cstring>
#include <new>

#include "base/error_state.h"
#include "base/extract_options.h"
#include "crypt/crc32.h"
#include "extract/file_extractor.h"
#include "shell/shell.h"

void ExtractAll() {
  Errors().Reset();
  ExtractOptions* options = new (std::nothrow) ExtractOptions();
  if (!options) Errors().ReportOutOfMemory();
  strcpy(options->command, "X");
  options->fileMasks.Add("*");
  options->archiveNames.Add(modulePath, modulePathW[0] ? modulePathW : nullptr);
  options->restoreSecurity = true;
  FileExtractor* extractor = new (std::nothrow) FileExtractor();
  if (!extractor) Errors().ReportOutOfMemory();
  extractor->Run(*options);
  delete extractor;
  delete options;
  Errors().EndIfStopped();
}

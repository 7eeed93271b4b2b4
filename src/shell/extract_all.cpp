#include "shell/extract_all.h"

#include <cstring>
#include <new>

#include "base/error_state.h"
#include "base/extract_options.h"
#include "crypt/crc32.h"
#include "extract/file_extractor.h"
#include "shell/shell.h"
#include "sys/walk.h"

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
  SysWalkReleaseHeld();  // the destination's folders are free for the setup program
  delete options;
}

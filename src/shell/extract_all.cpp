#include "shell/extract_all.h"

#include <cstring>
#include <new>

#include "base/run_context.h"
#include "crypt/crc32.h"
#include "extract/file_extractor.h"
#include "shell/shell.h"
#include "sys/walk.h"

void ExtractAll(RunContext& run) {
  run.Errors().Reset();
  ExtractOptions& options = run.options;
  strcpy(options.command, "X");
  options.fileMasks.Clear();
  options.fileMasks.Add("*");
  options.archiveNames.Clear();
  options.archiveNames.Add(modulePath, modulePathW[0] ? modulePathW : nullptr);
  options.restoreSecurity = true;
  FileExtractor* extractor = new (std::nothrow) FileExtractor(run);
  if (!extractor) run.Errors().ReportOutOfMemory();
  extractor->Run();
  delete extractor;
  SysWalkReleaseHeld();  // the destination's folders are free for the setup program
  run.Errors().EndIfStopped();
}

/*
 * Sets up the run's options for one extraction of every file in the module's archive into a
 * destination, then runs a FileExtractor over them.
 */
#include "shell/extract_all.h"

#include <cstring>
#include <new>

#include "base/run_context.h"
#include "crypt/crc32.h"
#include "extract/file_extractor.h"
#include "fs/path_names.h"
#include "sys/fileinfo.h"
#include "sys/walk.h"

bool ExtractAll(RunContext& run, const char* archive, const WChar* archiveW, const char* destination) {
  ExtractOptions& options = run.options;
  size_t n = strlen(destination);
  // separator is true when one must be added: "C:\App" becomes "C:\App\". The length check keeps
  // room for it and for the terminating zero.
  bool separator = n > 0 && !IsPathSeparator(destination[n - 1]);
  if (n == 0 || n + (separator ? 1 : 0) >= sizeof(options.destination)) return false;
  memcpy(options.destination, destination, n);
  if (separator) options.destination[n++] = kSysSeparator;
  options.destination[n] = 0;
  options.destinationW[0] = 0;
  run.Errors().Reset();
  strcpy(options.command, "X");
  options.fileMasks.Clear();
  options.fileMasks.Add("*");
  options.archiveNames.Clear();
  options.archiveNames.Add(archive, archiveW && archiveW[0] ? archiveW : nullptr);
  options.restoreSecurity = true;
  FileExtractor* extractor = new (std::nothrow) FileExtractor(run);
  if (!extractor) run.Errors().ReportOutOfMemory();
  extractor->Run();
  delete extractor;
  run.ReleaseWalks();  // the destination's folders are free for the setup program
  run.Errors().EndIfStopped();
  // Past the length check the result is true; problems during extraction go through run.Errors()
  // instead.
  return true;
}

// kiv x and kiv t: extract, or decode and check, the entries of an archive (also of installers
// and volume sets).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "cli/cancel_signal.h"
#include "cli/cli_archive.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "crypt/derived_key_cache.h"
#include "extract/file_extractor.h"
#include "fs/folders.h"
#include "sys/secure_wipe.h"
#include "sys/unix_entry.h"

// Parses the arguments into the run's options and installs the console interface. It then probes
// the archive, extracts or tests it, and folds a cancel and any unmatched masks into the exit
// code.
int RunExtractCommand(RunContext& run, int argc, char** argv, bool test) {
  const char* cmd = test ? "t" : "x";
  ConsoleUi ui;
  ui.testing = test;
  ExtractOptions& options = run.options;
  snprintf(options.command, sizeof(options.command), "%s", test ? "T" : "X");
  const char* archive = nullptr;
  const char* destination = nullptr;
  std::vector<std::string> masks;
  bool toStdout = false;
  bool optionsDone = false;
  bool replaceAll = false, keepAll = false;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    // A lone "-" or any argument after "--" is an operand. The first operand is the archive and
    // the rest are masks.
    if (optionsDone || a[0] != '-' || a[1] == 0) {
      if (!archive)
        archive = a;
      else
        masks.push_back(a);
    } else if (strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if ((strcmp(a, "-o") == 0 || strcmp(a, "-p") == 0) && i + 1 >= argc) {
      fprintf(stderr, "kiv %s: missing value for %s\n", cmd, a);
      return ExitFatal;
    } else if (strcmp(a, "-o") == 0) {
      destination = argv[++i];
    } else if (strncmp(a, "-o", 2) == 0 && a[2] && strcmp(a, "-so") != 0) {
      destination = a + 2;
    } else if (strcmp(a, "-p") == 0) {
      // snprintf cuts a password that is too long down to the buffer's size minus one.
      snprintf(options.password, sizeof(options.password), "%s", argv[++i]);
    } else if (strncmp(a, "-p", 2) == 0 && a[2]) {
      snprintf(options.password, sizeof(options.password), "%s", a + 2);
    } else if (strcmp(a, "-y") == 0) {
      ui.replaceMode = ReplaceMode::Always;
      replaceAll = true;
    } else if (strcmp(a, "-n") == 0) {
      ui.replaceMode = ReplaceMode::Never;
      keepAll = true;
    } else if (strcmp(a, "-q") == 0) {
      ui.quiet = true;
    } else if (strcmp(a, "--acl") == 0) {
      options.restoreSecurity = true;
    } else if (!test && (strcmp(a, "--stdout") == 0 || strcmp(a, "-so") == 0)) {
      toStdout = true;
    } else if (!test && strcmp(a, "--keep-special-bits") == 0) {
      options.keepSpecialBits = true;
    } else {
      fprintf(stderr, "kiv %s: unknown option %s\n", cmd, a);
      return ExitFatal;
    }
  }
  if (replaceAll && keepAll) {
    fprintf(stderr, "kiv %s: -y (replace existing files) and -n (keep them) cannot go together\n", cmd);
    return ExitFatal;
  }
  if (!archive) {
    fprintf(stderr, "kiv %s: no archive named\n", cmd);
    return ExitFatal;
  }
  if (toStdout) {
    // The data owns standard output: every line goes to standard error.
    ui.out = stderr;
    options.toStandardOutput = true;
  }
  UiInstalled installed(run, &ui);
  int probe = ProbeArchive(run, archive);
  if (probe != 0) return probe;
  // "-" is cleared after the probe, so the extraction asks for a password only when an entry needs
  // one.
  if (strcmp(options.password, "-") == 0) options.password[0] = 0;  // "-p -": ask when needed
  for (const std::string& m : masks) options.fileMasks.Add(MaskFromArgument(m.c_str()).c_str());
  // hits has one slot per mask plus a spare. maskHits is set only when masks were named, so the
  // default "*" is never counted or reported as unmatched.
  std::vector<int32_t> hits(masks.size() + 1, 0);
  if (masks.empty()) options.fileMasks.Add("*");
  else options.maskHits = hits.data();
  options.archiveNames.Add(archive);
  options.restoreUnixModes = SysHasUnixModes();
  if (destination && !test && !toStdout) {
    size_t n = strlen(destination);
    // A separator is added when none ends the path: "out" becomes "out/", while "out\" is kept as
    // it is.
    snprintf(options.destination, sizeof(options.destination), "%s%s", destination,
             n && (destination[n - 1] == '/' || destination[n - 1] == '\\') ? "" : "/");
    CreateFolderChain(options.destination, nullptr, false);
  }
  // Ctrl+C and the end signals cancel the run as kiv a's: the unfinished output is removed,
  // "Cancelled", code 255.
  CatchCancel();
  int code = ExtractArchives(run);
  // A stopped run skips the record check. Otherwise the check may add to the record, and code is
  // read back from the record afterwards.
  if (test && !run.Errors().Stopped()) {
    TestArchiveRecords(run, archive);
    code = run.Errors().Code();
  }
  if (CancelAsked()) {  // (also when the signal cut a prompt short)
    fprintf(stderr, "Cancelled\n");
    run.Errors().Record(ExitUserCancel);
    code = ExitUserCancel;
  }
  // The password and the derived keys are wiped before any summary line, whatever the result.
  options.ClearPassword();
  DerivedKeyCache::WipeAll();
  ui.Finish();
  // A mask the user named that matched nothing is a mistake worth a word (and a warning).
  for (size_t i = 0; i < masks.size(); i++) {
    if (hits[i] != 0) continue;
    fprintf(stderr, "kiv %s: no entry matches %s\n", cmd, masks[i].c_str());
    run.Errors().Record(ExitWarning);
    // code is read back from the record after each warning instead of being set to ExitWarning
    // directly.
    code = run.Errors().Code();
  }
  // The interface is removed first, so the final line goes straight to ui.out or to standard
  // error.
  run.SetUi(nullptr);
  if (!ui.quiet) {
    if (code == ExitOk)
      fprintf(ui.out, "All OK\n");
    else
      fprintf(stderr, "kiv %s: finished with exit code %d\n", cmd, code);
  }
  return code;
}

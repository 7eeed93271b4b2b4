// kiv x and kiv t: extract, or decode and check, the entries of an archive (also of installers
// and volume sets).
#include <cstdio>
#include <cstring>

#include "base/error_state.h"
#include "base/extract_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "crypt/derived_key_cache.h"
#include "crypt/secure_wipe.h"
#include "extract/file_extractor.h"
#include "fs/folders.h"

int RunExtractCommand(int argc, char** argv, bool test) {
  const char* cmd = test ? "t" : "x";
  ConsoleUi ui;
  ui.testing = test;
  ExtractOptions options;
  snprintf(options.command, sizeof(options.command), "%s", test ? "T" : "X");
  const char* archive = nullptr;
  const char* destination = nullptr;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "-o") == 0 && i + 1 < argc) {
      destination = argv[++i];
    } else if (strncmp(a, "-o", 2) == 0 && a[2]) {
      destination = a + 2;
    } else if (strcmp(a, "-p") == 0 && i + 1 < argc) {
      snprintf(ui.givenPassword, sizeof(ui.givenPassword), "%s", argv[++i]);
    } else if (strncmp(a, "-p", 2) == 0 && a[2]) {
      snprintf(ui.givenPassword, sizeof(ui.givenPassword), "%s", a + 2);
    } else if (strcmp(a, "-y") == 0) {
      ui.replaceMode = ReplaceMode::Always;
    } else if (strcmp(a, "-n") == 0) {
      ui.replaceMode = ReplaceMode::Never;
    } else if (strcmp(a, "-q") == 0) {
      ui.quiet = true;
    } else if (a[0] == '-' && a[1] != 0) {
      fprintf(stderr, "kiv %s: unknown option %s\n", cmd, a);
      return ExitFatal;
    } else if (!archive) {
      archive = a;
    } else {
      options.fileMasks.Add(a);
    }
  }
  if (!archive) {
    fprintf(stderr, "kiv %s: no archive named\n", cmd);
    return ExitFatal;
  }
  if (strcmp(ui.givenPassword, "-") == 0) ui.givenPassword[0] = 0;  // "-p -": ask when needed
  if (options.fileMasks.Count() == 0) options.fileMasks.Add("*");
  options.archiveNames.Add(archive);
  memcpy(options.password, ui.givenPassword, sizeof(options.password));
  if (destination && !test) {
    size_t n = strlen(destination);
    snprintf(options.destination, sizeof(options.destination), "%s%s", destination,
             n && (destination[n - 1] == '/' || destination[n - 1] == '\\') ? "" : "/");
    CreateFolderChain(options.destination, nullptr, false);
  }
  SetExtractUi(&ui);
  int code = ExtractArchives(options);
  options.ClearPassword();
  DerivedKeyCache::WipeAll();
  SetExtractUi(nullptr);
  if (!ui.quiet) {
    if (code == ExitOk)
      printf("All OK\n");
    else
      fprintf(stderr, "kiv %s: finished with exit code %d\n", cmd, code);
  }
  return code;
}

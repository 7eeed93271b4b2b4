// kiv a: creates an archive from files and folders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/disk_file.h"
#include "base/error_state.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "crypt/secure_wipe.h"
#include "pack/pack_job.h"

namespace {

class ConsoleProgress : public PackProgress {
 public:
  bool quiet = false;
  void OnItem(const PackItem& item) override {}
  void OnItemDone(const PackItem& item, uint64_t packedSize) override {
    if (quiet) return;
    printf("Adding %-50s %s\n", item.path.c_str(), item.folder ? "folder" : "OK");
  }
  void OnError(const char* text) override { fprintf(stderr, "%s\n", text); }
};

}  // namespace

int RunAddCommand(int argc, char** argv) {
  PackOptions options;
  std::string archive;
  std::vector<std::string> paths;
  bool quiet = false;
  if (!ParsePackArguments(argc, argv, &options, &archive, &paths, &quiet, "a")) return ExitFatal;
  if (archive.empty() || paths.empty()) {
    fprintf(stderr, "kiv a: usage: kiv a [options] ARCHIVE PATHS...\n");
    return ExitFatal;
  }
  std::vector<PackItem> items;
  std::string bad;
  if (!CollectInputs(paths, &items, &bad)) {
    fprintf(stderr, "kiv a: cannot find %s\n", bad.c_str());
    return ExitOpenFailed;
  }
  ConsoleProgress progress;
  progress.quiet = quiet;
  int code = RunPack(archive, items, options, &progress);
  SecureWipe(options.password.data(), options.password.size());
  return code;
}

// kiv a: creates an archive from files and folders, or adds them to an existing one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive/charset.h"
#include "archive/disk_file.h"
#include "base/run_context.h"
#include "cli/cancel_signal.h"
#include "cli/cli_archive.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/pack_meter.h"
#include "fs/path_names.h"
#include "pack/pack_job.h"
#include "sys/fileinfo.h"
#include "sys/secure_wipe.h"
#include "sys/unix_entry.h"

namespace {

// A line per item on standard output, messages and the meter on standard error.
class ConsoleProgress : public PackProgress {
 public:
  bool quiet = false;
  PackMeter meter;
  void OnItem(const PackItem& item) override {}
  void OnItemDone(const PackItem& item, uint64_t packedSize) override {
    if (quiet) return;
    meter.Clear();
    printf("Adding %-50s %s\n", ShownText(item.path).c_str(), item.folder ? "folder" : item.link ? "link" : "OK");
    fflush(stdout);
  }
  void OnBytes(uint64_t count) override { meter.Add(count); }
  bool Cancelled() override { return CancelAsked(); }
  void OnError(const char* text) override {
    meter.Clear();
    fflush(stdout);
    fprintf(stderr, "%s\n", ShownText(text).c_str());
  }
};

// Volumes are numbered with as many digits as the largest set these inputs can make (the data
// may shrink, never grow by much); a size that makes thousands of volumes is questioned.
void PlanVolumes(const std::vector<PackItem>& items, PackOptions* options) {
  if (options->volumeSize == 0) return;
  uint64_t total = 0;
  for (const PackItem& item : items) total += item.size + 64 + item.archiveName.size() * 2;
  uint64_t room = options->volumeSize > 1024 ? options->volumeSize : 1024;
  uint64_t volumes = total / (room > 64 ? room - 64 : room) + 1;
  if (!options->oldVolumeNames) {
    int digits = 1;
    for (uint64_t v = volumes; v >= 10; v /= 10) digits++;
    options->volumeDigits = digits;
  } else if (volumes > 901) {
    fprintf(stderr, "kiv a: warning: the old volume names end at .k99 and then go on as .kA0 and beyond\n");
  }
  if (volumes >= 1000)
    fprintf(stderr, "kiv a: warning: volumes of %llu bytes make up to %llu volumes of this input\n",
            (unsigned long long)room, (unsigned long long)volumes);
}

// The archive itself among the inputs (kiv a x.kiv .) is not packed into itself.
void DropArchiveItself(const std::string& archive, std::vector<PackItem>* items) {
  for (size_t i = 0; i < items->size();) {
    const PackItem& item = (*items)[i];
    if (!item.folder && !item.link && SameFile(item.path, archive)) {
      // Not a warning: nothing the user wanted is missing.
      fprintf(stderr, "kiv a: Skipping %s: it is the archive being written\n", ShownText(item.path).c_str());
      items->erase(items->begin() + long(i));
    } else {
      i++;
    }
  }
}

}  // namespace

int RunAddCommand(RunContext& run, int argc, char** argv) {
  PackOptions options;
  std::string archive;
  std::vector<std::string> paths;
  bool quiet = false;
  if (!ParsePackArguments(argc, argv, &options, &archive, &paths, &quiet, "a")) return ExitFatal;
  bool fromStdin = !options.stdinName.empty();
  if (archive.empty() || (paths.empty() != fromStdin)) {
    fprintf(stderr, "kiv a: usage: kiv a [options] ARCHIVE PATHS...  or  kiv a --stdin-name NAME ARCHIVE\n");
    return ExitFatal;
  }
  // Failures of the files the packer writes are shown with their reasons, and end the run with
  // the archive's unfinished file removed.
  ConsoleUi ui;
  ui.quiet = quiet;
  UiInstalled installed(run, &ui);
  std::vector<PackItem> items;
  std::vector<std::string> warnings;
  if (fromStdin) {
    PackItem item;
    item.path = "-";
    item.fromStdin = true;
    WChar wide[4096];
    WideFromNarrow(options.stdinName.c_str(), wide, 4096);
    item.archiveName = wide;
    for (char16_t& c : item.archiveName)
      if (c == u'/') c = u'\\';
    item.writeTime = SysNowFileTime();
    if (SysHasUnixModes()) item.unixMode = kUnixKindFile | 0644;
    items.push_back(item);
  } else {
    std::string bad;
    if (!CollectInputs(paths, &items, &bad, options.inputs, &warnings)) {
      fprintf(stderr, "kiv a: cannot find %s\n", ShownText(bad).c_str());
      return ExitOpenFailed;
    }
    DropArchiveItself(archive, &items);
  }
  for (const std::string& w : warnings) fprintf(stderr, "kiv a: warning: %s\n", ShownText(w).c_str());
  PlanVolumes(items, &options);
  ConsoleProgress progress;
  progress.quiet = quiet;
  uint64_t total = 0;
  for (const PackItem& item : items) total += item.folder ? 0 : item.size;
  progress.meter.Start(total, !quiet);
  CatchCancel();
  int code = RunPack(run, archive, items, options, &progress);
  progress.meter.Clear();
  SecureWipe(options.password.data(), options.password.size());
  if (code == ExitOk && !warnings.empty()) code = ExitWarning;
  run.SetUi(nullptr);
  return code;
}

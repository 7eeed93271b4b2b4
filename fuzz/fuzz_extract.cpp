// Arbitrary archive bytes through the whole extraction engine into a scratch destination: the run
// must end (normally, stopped, or through the error state's fatal end) without a fault, and
// nothing may appear outside the destination. The destination holds links made before the run
// (to a folder and a file outside it, at the top and one folder down) that extraction must never
// pass through or write through. The silent user interface answers: no password, keep existing files.
#include <ftw.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/run_context.h"
#include "extract/file_extractor.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

jmp_buf fatalJump;
bool jumpArmed = false;

// A fatal end returns to the fuzz entry instead of ending the process.
void OnFatal(int) {
  if (jumpArmed) longjmp(fatalJump, 1);
}

std::string root, archive, dest, outsideFolder, outsideFile;
bool outside = false;
constexpr char kOutsideText[] = "outside";

int CheckEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::string p = path;
  if (p == root || p == archive || p == root + "/a" || p == root + "/a/b" || p == outsideFolder ||
      p == outsideFile ||
      p.compare(0, dest.size() - 1, dest, 0, dest.size() - 1) == 0) {
    return 0;
  }
  fprintf(stderr, "written outside the destination: %s\n", path);
  outside = true;
  return 0;
}

int RemoveEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_DP) {
    if (std::string(path) + "/" != dest) rmdir(path);
  } else {
    chmod(path, 0600);
    unlink(path);
  }
  return 0;
}

void RemoveAll() {
  nftw(root.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
  rmdir(dest.c_str());
  rmdir((root + "/a/b").c_str());
  rmdir((root + "/a").c_str());
  unlink(archive.c_str());
  rmdir(root.c_str());
}

void SetUpOnce() {
  char pattern[] = "/tmp/kiv_fuzz_extract_XXXXXX";
  if (!mkdtemp(pattern)) abort();
  root = pattern;
  archive = root + "/archive.kiv";
  dest = root + "/a/b/dest/";
  mkdir((root + "/a").c_str(), 0777);
  mkdir((root + "/a/b").c_str(), 0777);
  mkdir(dest.c_str(), 0777);
  outsideFolder = root + "/outside";
  outsideFile = outsideFolder + "/file";
  mkdir(outsideFolder.c_str(), 0777);
  atexit(RemoveAll);
}

void MakeLinks() {
  FILE* f = fopen(outsideFile.c_str(), "wb");
  if (!f) abort();
  fputs(kOutsideText, f);
  fclose(f);
  mkdir((dest + "sub").c_str(), 0777);
  if (symlink(outsideFolder.c_str(), (dest + "lnk").c_str()) != 0 ||
      symlink(outsideFile.c_str(), (dest + "file").c_str()) != 0 ||
      symlink(outsideFolder.c_str(), (dest + "sub/deep").c_str()) != 0) {
    abort();
  }
}

bool OutsideUntouched() {
  char text[sizeof(kOutsideText) + 1] = {};
  FILE* f = fopen(outsideFile.c_str(), "rb");
  if (!f) return false;
  size_t n = fread(text, 1, sizeof(text), f);
  fclose(f);
  return n == strlen(kOutsideText) && strcmp(text, kOutsideText) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    SetUpOnce();
    ready = true;
  }
  MakeLinks();
  FILE* f = fopen(archive.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);

  static RunContext run;  // static: a fatal end skips destructors
  run.SetExitHook(OnFatal);
  ExtractOptions& options = run.options;
  options.Reset();
  strcpy(options.command, "X");
  options.fileMasks.Add("*");
  options.archiveNames.Add(archive.c_str());
  snprintf(options.destination, sizeof(options.destination), "%s", dest.c_str());
  run.State().Reset();
  if (setjmp(fatalJump) == 0) {
    jumpArmed = true;
    // A read or write failure, a cancel or a decoder without memory stops the run, which returns
    // here through the engine; only small allocations that fail still take the fatal end.
    RunExtraction(run);
  }
  jumpArmed = false;
  run.Errors().Reset();

  nftw(root.c_str(), CheckEntry, 16, FTW_PHYS);
  if (!OutsideUntouched()) {
    fprintf(stderr, "the file outside the destination was changed through a link\n");
    outside = true;
  }
  if (outside) abort();
  nftw(dest.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
  return 0;
}

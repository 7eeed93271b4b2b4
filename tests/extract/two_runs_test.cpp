// Two extraction runs in one process at the same time: each has its own run context (error
// record, user interface, cancel flag, options and password), archive and destination, and
// neither sees the other's lines, answers or outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/run_context.h"
#include "extract/file_extractor.h"
#include "extract/test_archive.h"
#include "support/capture_ui.h"

namespace {

using testarchive::Entry;
using testarchive::W;

// A linear congruential step per byte picks one of 26 lowercase letters. Different seeds give
// different contents, so a file written with another run's data fails the comparison.
std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char('a' + (seed >> 16) % 26);
  }
  return s;
}

// Each run owns its inputs, its CaptureUi and, through ui.context, its RunContext. code stays -1
// until Extract has run.
struct OneRun {
  std::string archive, destination, password;
  std::vector<Entry> entries;
  CaptureUi ui;
  int code = -1;
  RunResult result = RunResult::Ok;

  // This writes six stored entries, each encrypted with secret and 400000 + 1000*i bytes long.
  // When damaged is set, entry 3 gets a wrong checksum. A seventh entry, marked for compression,
  // has no password.
  void Prepare(const std::string& root, const char* name, const char* secret, unsigned seed, bool damaged) {
    archive = root + "/" + name + ".kiv";
    destination = root + "/" + name + "-out/";
    password = secret;
    for (int i = 0; i < 6; i++) {
      Entry e{W(std::string(name) + "-" + std::to_string(i) + ".txt"), Pattern(400000 + 1000 * i, seed + i)};
      e.password = password;
      e.corruptCrc = damaged && i == 3;
      entries.push_back(e);
    }
    entries.push_back(Entry{W(std::string(name) + "-packed.txt"), Pattern(300000, seed * 7), false});
    entries.back().compress = true;
    ASSERT_TRUE(testarchive::Write(archive, entries));
    ASSERT_EQ(system(("mkdir -p '" + destination + "'").c_str()), 0);
    ui.passwords = {password};  // asked once, for the first encrypted entry
    RunContext& run = ui.context;
    // Command "X" with the single mask "*" extracts every entry into destination.
    strcpy(run.options.command, "X");
    run.options.fileMasks.Add("*");
    run.options.archiveNames.Add(archive.c_str());
    snprintf(run.options.destination, sizeof(run.options.destination), "%s", destination.c_str());
  }

  // The error record is reset first so that code reflects only this run. result comes from Run and
  // code from the run's own record.
  void Extract() {
    RunContext& run = ui.context;
    run.Errors().Reset();
    FileExtractor extractor(run);
    result = extractor.Run();
    code = run.Errors().Code();
  }
};

TEST(TwoRuns, RunInOneProcessWithoutSeeingEachOther) {
  char pattern[] = "/tmp/kiv_two_runs_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string root = pattern;
  OneRun first, second;
  first.Prepare(root, "first", "sesame", 1, false);
  second.Prepare(root, "second", "другой пароль", 100, true);

  // Each thread waits until both have started, so the two extractions overlap instead of running
  // one after the other.
  std::atomic<int> ready{0};
  auto body = [&ready](OneRun* run) {
    ready++;
    while (ready.load() < 2) {
    }
    run->Extract();
  };
  std::thread a(body, &first), b(body, &second);
  a.join();
  b.join();

  EXPECT_EQ(first.code, ExitOk) << first.ui.AllErrors();
  EXPECT_EQ(first.result, RunResult::Ok);
  EXPECT_TRUE(first.ui.errors.empty()) << first.ui.AllErrors();
  // Only the second run fails, and it reports a single error: the checksum of its damaged entry,
  // worded for an encrypted file.
  EXPECT_EQ(second.code, ExitBadChecksum);
  EXPECT_EQ(second.result, RunResult::Damaged);
  EXPECT_EQ(second.ui.errors, (std::vector<std::string>{
                                  "CRC failed in the encrypted file second-3.txt (wrong password ?)"}));
  for (OneRun* run : {&first, &second}) {
    EXPECT_EQ(run->ui.passwordPrompts, 1);
    EXPECT_EQ(run->ui.fileLines.size(), run->entries.size());
    // No file line may name an entry of the other run.
    for (const std::string& line : run->ui.fileLines)
      EXPECT_EQ(line.find(run == &first ? "second" : "first"), std::string::npos) << line;
    for (const Entry& e : run->entries) {
      std::string name(e.name.begin(), e.name.end());
      // The entry that failed its checksum is absent from the destination, and ReadAll of a
      // missing file gives no bytes.
      if (e.corruptCrc) {
        EXPECT_FALSE(testarchive::ReadAll(run->destination + name).size()) << name;  // removed
      } else {
        EXPECT_EQ(testarchive::ReadText(run->destination + name), e.data) << name;
      }
    }
    // After the run, no DiskFile is still registered in that run's context.
    EXPECT_EQ(DiskFile::RegisteredCount(run->ui.context), 0);
  }
  ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace

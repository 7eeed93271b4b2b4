/*
 * Drives whole extraction runs against archives built on the fly, and checks both what lands on
 * disk and what the scripted UI showed or asked. Each test starts from a fresh temporary sandbox.
 * The destination sits four folders deep, so names that climb out with .. would still land where
 * the Tree walk can see them. A separate arch folder holds the archives. Extract rebuilds the
 * run's options from the fixture fields on every call, so a test sets restoreUnixModes,
 * onEntryDecoded or stopReturns before calling it. The ScriptedUi supplies replies, passwords and
 * retry or cancel choices, and records lines, prompts and error counts, which tests clear between
 * cases along with the run state.
 */
#include "extract/file_extractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "archive/disk_file.h"
#include "base/run_context.h"
#include "extract/test_archive.h"

namespace {

using testarchive::Entry;
using testarchive::W;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv_extract_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the unique sandbox path afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    sandbox = pattern;
    // The trailing slash lets the helpers append relative names directly.
    dest = sandbox + "/d1/d2/d3/dest/";
    ASSERT_EQ(system(("mkdir -p '" + dest + "' '" + sandbox + "/arch'").c_str()), 0);
    // The UI stays attached to the run for the whole test and is detached in TearDown.
    run.SetUi(&ui);
  }
  void TearDown() override {
    run.SetUi(nullptr);
    // Write permission is restored first so read-only entries left by a test do not stop the
    // removal.
    ASSERT_EQ(system(("chmod -R u+w '" + sandbox + "'; rm -rf '" + sandbox + "'").c_str()), 0);
  }

  std::string Archive(const char* name, const std::vector<Entry>& entries, bool solid = false) {
    std::string path = sandbox + "/arch/" + name;
    EXPECT_TRUE(testarchive::Write(path, entries, solid));
    return path;
  }

  // Runs one extraction with the given archives, masks and command; "X" extracts and "T" only
  // decodes, as TestModeDecodesWithoutWriting shows.
  int Extract(const std::vector<std::string>& archives, const std::vector<const char*>& masks = {"*"},
              const char* command = "X") {
    ExtractOptions& options = run.options;
    // Options are reset on every call, so masks and archive names from an earlier call in the same
    // test do not pile up.
    options.Reset();
    strcpy(options.command, command);
    for (const char* m : masks) options.fileMasks.Add(m);
    for (const std::string& a : archives) options.archiveNames.Add(a.c_str());
    snprintf(options.destination, sizeof(options.destination), "%s", dest.c_str());
    options.restoreUnixModes = restoreUnixModes;
    options.onEntryDecoded = onEntryDecoded;
    options.hookContext = this;
    // With stopReturns a stopped run comes back through RunExtraction; otherwise ExtractArchives
    // is used, which the EXPECT_EXIT tests show ending the process on a cancel or write failure.
    return stopReturns ? RunExtraction(run) : ExtractArchives(run);
  }
  bool restoreUnixModes = false;
  // Called with hookContext after an entry is decoded; the stored name arrives in the archive's
  // own form, with backslashes, as the strcmp calls below rely on.
  void (*onEntryDecoded)(void* test, const char* storedName, uint32_t, uint32_t, uint32_t) = nullptr;
  std::string outside;  // a folder beside the destination, for what must not change there
  bool stopReturns = false;  // a stopped run returns here instead of ending the process

  bool Exists(const std::string& rel) {
    struct stat st;
    // lstat, so a dangling link still counts as existing.
    return lstat((dest + rel).c_str(), &st) == 0;
  }
  std::string Text(const std::string& rel) { return testarchive::ReadText(dest + rel); }
  void Put(const std::string& rel, const std::string& text) {
    FILE* f = fopen((dest + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }

  // Every file and folder of the sandbox, relative to it.
  std::set<std::string> Tree(const std::string& rel = "") {
    std::set<std::string> out;
    // A missing folder yields an empty set, and only entries reported as DT_DIR are entered, so
    // links to folders are listed but never walked into.
    DIR* d = opendir((sandbox + "/" + rel).c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string path = rel.empty() ? n : rel + "/" + n;
      out.insert(path);
      if (e->d_type == DT_DIR) {
        for (const std::string& s : Tree(path)) out.insert(s);
      }
    }
    closedir(d);
    return out;
  }

  testarchive::ScriptedUi ui;
  RunContext run;
  std::string sandbox, dest;
};

TEST_F(ExtractTest, FilesFoldersContentsAttributesAndTimes) {
  std::string big(70000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 7 + i / 251);
  Entry folder{W("docs"), "", true};
  Entry readme{W("docs\\readme.txt"), "read me\n"};
  Entry bin{W("top.bin"), big};
  bin.mtime = 129067776000000000ull;
  Entry empty{W("empty"), ""};
  // 0x21 is passed as the entry's attributes; the check below expects the extracted file to have
  // no write bit.
  Entry ro{W("ro.txt"), "locked", false, 0x21};
  std::string a = Archive("a.kiv", {folder, readme, bin, empty, ro});
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_EQ(Text("docs/readme.txt"), "read me\n");
  EXPECT_EQ(Text("top.bin"), big);
  EXPECT_TRUE(Exists("empty"));
  EXPECT_EQ(Text("empty"), "");
  struct stat st;
  ASSERT_EQ(stat((dest + "ro.txt").c_str(), &st), 0);
  // No write bit remains on ro.txt for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(ui.Has("Extracting docs/readme.txt"));
  // Folder entries are announced with the same Extracting line as files.
  EXPECT_TRUE(ui.Has("Extracting docs"));
  EXPECT_EQ(ui.Errors(), 0);
  // The stored modification time was applied (2010-01-01 00:00:00 UTC).
  ASSERT_EQ(stat((dest + "top.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1262304000);
}

TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  struct Case {
    const char* name;
    const char* landsAt;  // relative to the destination; null: refused with "Cannot create"
  };
  // A name unique to this process; it must land under the destination with its leading slash
  // dropped and never at the real path, which is checked after the loop.
  std::string absolute = "/tmp/kiv_hostile_" + std::to_string(getpid());
  std::string absoluteRel = absolute.substr(1);
  std::string longName(1100, 'L');
  // If the .. parts were obeyed, x1 would appear in d1/d2, which the Tree check below would catch;
  // a null landsAt marks names that would name the destination itself or its parent, or are too
  // long to create.
  const Case cases[] = {
      {"..\\..\\x1", "x1"},
      {"../../x2", "x2"},
      {"C:\\x3", "x3"},
      {"\\\\srv\\share\\x4", "x4"},
      {"/x5", "x5"},
      {"a\\..\\..\\x6", "x6"},
      {"..\\..\\windows\\x7.dll", "windows/x7.dll"},
      {absolute.c_str(), absoluteRel.c_str()},
      {"..", nullptr},
      {"sub\\..", nullptr},
      {"..\\", nullptr},
      {longName.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name).substr(0, 40));
    ui.lines.clear();
    // State and UI lines are reset per case so each exit code and error count reflect that case
    // alone.
    run.State().Reset();
    std::string a = Archive("h.kiv", {Entry{W(c.name), "payload"}});
    int code = Extract({a});
    if (c.landsAt) {
      EXPECT_EQ(code, ExitOk);
      EXPECT_EQ(Text(c.landsAt), "payload");
    } else {
      EXPECT_EQ(code, ExitCreateFailed);
      EXPECT_EQ(ui.Errors(), 1);
    }
  }
  struct stat st;
  EXPECT_NE(lstat(absolute.c_str(), &st), 0);
  // Nothing may exist in the sandbox but the archive folder, the destination's three parent
  // folders themselves, and what lies under the destination.
  for (const std::string& path : Tree()) {
    bool inside = path.rfind("arch", 0) == 0 || path == "d1" || path == "d1/d2" || path == "d1/d2/d3" ||
                  path.rfind("d1/d2/d3/dest", 0) == 0;
    EXPECT_TRUE(inside) << path;
  }
}

TEST_F(ExtractTest, FolderEntriesWithHostileNames) {
  // The climbing folder is made inside the destination as up, while a\.. is refused.
  std::string a = Archive("f.kiv", {Entry{W("..\\..\\up"), "", true}, Entry{W("a\\.."), "", true}});
  EXPECT_EQ(Extract({a}), ExitCreateFailed);
  EXPECT_TRUE(Exists("up"));
  EXPECT_EQ(Tree().count("d1/d2/up"), 0u);
  EXPECT_EQ(ui.Errors(), 1);  // "a\.." would name the destination itself
}

TEST_F(ExtractTest, NameRepairLeavesTheDestinationAlone) {
  // The destination itself holds characters that name repair would replace; the repair must touch
  // only the stored name.
  dest = sandbox + "/we*ird:dest/";
  ASSERT_EQ(mkdir(dest.c_str(), 0777), 0);
  std::string name = std::string(300, 'n') + "?";  // too long to create; invalid on Windows
  std::string a = Archive("n.kiv", {Entry{W(name), "x"}});
  EXPECT_EQ(Extract({a}), ExitCreateFailed);
  // The error line shows the destination exactly as given, followed by the stored name.
  EXPECT_TRUE(ui.Has("! Cannot create " + dest + name));
  // A we_ird folder anywhere would mean the repair rewrote the destination path.
  for (const std::string& path : Tree()) EXPECT_EQ(path.find("we_ird"), std::string::npos) << path;
}

TEST_F(ExtractTest, ExistingLinkIsReplacedNotWrittenThrough) {
  std::string outside = sandbox + "/outside.txt";
  FILE* f = fopen(outside.c_str(), "wb");
  fputs("keep", f);
  fclose(f);
  // a.txt links to a real file outside the destination, and b.txt to a path that does not exist.
  ASSERT_EQ(symlink(outside.c_str(), (dest + "a.txt").c_str()), 0);
  ASSERT_EQ(symlink((sandbox + "/nowhere").c_str(), (dest + "b.txt").c_str()), 0);
  // One Y per link, since both are treated as existing files to be replaced.
  ui.replies = {"Y", "Y"};
  std::string a = Archive("l.kiv", {Entry{W("a.txt"), "new"}, Entry{W("b.txt"), "new"}});
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_EQ(testarchive::ReadText(outside), "keep");
  EXPECT_EQ(Text("a.txt"), "new");
  struct stat st;
  ASSERT_EQ(lstat((dest + "a.txt").c_str(), &st), 0);
  // The link was replaced by a regular file rather than followed.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Replacing the dangling link did not create its target.
  EXPECT_NE(lstat((sandbox + "/nowhere").c_str(), &st), 0);
  EXPECT_EQ(ui.askedNames.size(), 2u);  // a dangling link counts as existing
}

TEST_F(ExtractTest, ChecksumFailureLeavesNoFile) {
  Entry bad{W("bad.txt"), "contents"};
  bad.corruptCrc = true;
  std::string a = Archive("c.kiv", {bad, Entry{W("good.txt"), "fine"}});
  // A checksum failure sets the run's code, but the next entry is still extracted.
  EXPECT_EQ(Extract({a}), ExitBadChecksum);
  // The file whose checksum failed is not left behind.
  EXPECT_FALSE(Exists("bad.txt"));
  EXPECT_EQ(Text("good.txt"), "fine");
  EXPECT_TRUE(ui.Has("! CRC failed in bad.txt"));
}

TEST_F(ExtractTest, TestModeDecodesWithoutWriting) {
  Entry bad{W("bad.txt"), "contents"};
  bad.corruptCrc = true;
  std::string good = Archive("g.kiv", {Entry{W("dir"), "", true}, Entry{W("dir\\a.txt"), "fine"}});
  EXPECT_EQ(Extract({good}, {"*"}, "T"), ExitOk);
  std::string c = Archive("c.kiv", {bad});
  EXPECT_EQ(Extract({c}, {"*"}, "T"), ExitBadChecksum);
  EXPECT_TRUE(ui.Has("! CRC failed in bad.txt"));
  // In test mode nothing at all is created under the destination, not even the folder entry.
  for (const std::string& path : Tree()) EXPECT_EQ(path.find("dest/"), std::string::npos) << path;
}

// A mask takes every entry it matches, with the case where names have one: an archive may
// hold one name twice, and a later entry of that name is not passed over because the mask
// already found one.
TEST_F(ExtractTest, AnExactMaskTakesEveryEntryOfItsName) {
  // a.txt appears twice with A.txt between; whether A.txt is also taken depends on
  // kNamesMatchCase.
  std::string a = Archive("twice.kiv", {Entry{W("a.txt"), "first"}, Entry{W("A.txt"), "upper"},
                                        Entry{W("b.txt"), "other"}, Entry{W("a.txt"), "second"}});
  ui.replies = {"Y"};
  EXPECT_EQ(Extract({a}, {"a.txt"}), ExitOk);
  std::vector<std::string> expected = {"Extracting a.txt", "Extracting a.txt"};
  if (!kNamesMatchCase) expected.insert(expected.begin() + 1, "Extracting A.txt");
  EXPECT_EQ(ui.lines, expected);
  // The later entry's data is what ends up on disk.
  EXPECT_EQ(Text("a.txt"), "second");
}

TEST_F(ExtractTest, ReplaceAnswers) {
  ASSERT_EQ(mkdir((dest + "sub").c_str(), 0777), 0);
  Put("a.txt", "old a");
  Put("b.txt", "old b");
  // b.txt is made read-only, so the Y answer must replace a file without write permission.
  chmod((dest + "b.txt").c_str(), 0444);
  Put("c.txt", "old c");
  Put("sub/d.txt", "old d");
  std::string renamedPath = sandbox + "/elsewhere.txt";
  // Replies are used in prompt order: N for a.txt, Y for b.txt, two for c.txt (the first renames
  // onto a.txt, which exists, so it is asked again), and one for sub/d.txt that gives a full path.
  ui.replies = {"N", "Y", "Ra.txt", "Rc2.txt", "R" + renamedPath};
  std::string a = Archive("r.kiv", {Entry{W("a.txt"), "new a"}, Entry{W("b.txt"), "new b"},
                                    Entry{W("c.txt"), "new c"}, Entry{W("sub\\d.txt"), "new d"}});
  // The refused path answer makes the run end with a warning.
  EXPECT_EQ(Extract({a}), ExitWarning);
  EXPECT_EQ(Text("a.txt"), "old a");   // no
  EXPECT_EQ(Text("b.txt"), "new b");   // yes, over a read-only file
  EXPECT_EQ(Text("c.txt"), "old c");   // renamed to a.txt (asked again), then c2.txt
  EXPECT_EQ(Text("c2.txt"), "new c");
  EXPECT_EQ(Text("sub/d.txt"), "old d");
  EXPECT_NE(access(renamedPath.c_str(), F_OK), 0);  // a path is not a new name: refused
  ASSERT_EQ(ui.askedNames.size(), 5u);
  // The fourth prompt is the one raised for the rename target a.txt.
  EXPECT_EQ(ui.askedNames[3], dest + "a.txt");
}

// A new name names a file in the same folder: an answer that would put it anywhere else is
// refused (the file is kept as it was, the run ends with a warning) and nothing is written.
TEST_F(ExtractTest, RenameAnswersStayInTheFolder) {
  // (A path used to be taken from the current folder: the test works from the destination.)
  char cwd[4096];
  // The working folder is saved so it can be restored after each case changes into the
  // destination.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  std::string a = Archive("r.kiv", {Entry{W("sub\\d.txt"), "new d"}});
  std::string absolute = "R" + sandbox + "/x.txt";
  // Replies naming a parent, a subfolder, the folder itself, an absolute path, or a path with ./
  // or a backslash are all refused.
  for (const char* reply : {"R../../../x.txt", "R../x.txt", "Rsub/x.txt", "R..", "R.", absolute.c_str(),
                            "R..\\x.txt", "R./x.txt"}) {
    SCOPED_TRACE(reply);
    // The destination is rebuilt per case so files from an earlier case cannot change the Tree
    // comparison.
    ASSERT_EQ(system(("rm -rf '" + dest + "' && mkdir -p '" + dest + "sub'").c_str()), 0);
    // With the working folder at the destination, a relative answer resolved against it would
    // point at real places inside the sandbox.
    ASSERT_EQ(chdir(dest.c_str()), 0);
    Put("sub/d.txt", "old d");
    std::set<std::string> before = Tree();
    ui.replies = {reply};
    EXPECT_EQ(Extract({a}), ExitWarning);
    EXPECT_EQ(Text("sub/d.txt"), "old d");
    // Comparing whole trees catches a file written anywhere in the sandbox, not only at the
    // replied path.
    EXPECT_EQ(Tree(), before);
    ASSERT_EQ(chdir(cwd), 0);
  }
}

TEST_F(ExtractTest, CancelAnswerEndsTheRunWith255) {
  Put("a.txt", "old");
  std::string a = Archive("x.kiv", {Entry{W("first.txt"), "1"}, Entry{W("a.txt"), "new"},
                                    Entry{W("last.txt"), "3"}});
  // EXPECT_EXIT runs the statement in a child process; the files it leaves remain for the checks
  // that follow in the parent.
  EXPECT_EXIT(
      {
        ui.replies = {"C"};
        Extract({a});
      },
      ::testing::ExitedWithCode(255), "");
  // a.txt keeps its old text, and last.txt is never reached after the C reply.
  EXPECT_EQ(Text("a.txt"), "old");
  EXPECT_FALSE(Exists("last.txt"));
}

// The file size limit makes the output's writes fail: Retry writes again, Cancel ends the run with
// code 5 and the unfinished output is removed.
TEST_F(ExtractTest, WriteErrorsRetryThenCancel) {
  // Under the 1000-byte size limit set below, first fits but the 5000-byte big does not.
  std::string a = Archive("w.kiv", {Entry{W("first"), "1"}, Entry{W("big"), std::string(5000, 'b')}});
  // In the child, SIGXFSZ is ignored so an oversize write returns an error instead of killing the
  // process; a retry budget of one gives one Retry, then Cancel.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        ui.retriesLeft = 1;
        static testarchive::ScriptedUi* seen = &ui;
        run.SetExitHook([](int) {
          // The hook runs as the process ends and prints what the exit pattern matches: two asks,
          // the retried write and the cancelled one. A captureless lambda reaches the UI only
          // through the static pointer.
          fprintf(stderr, "asked %d times; %s\n", seen->retryAsks, seen->lines.back().c_str());
        });
        Extract({a});
      },
      ::testing::ExitedWithCode(5), "asked 2 times; ! Write error in the file .*big. Probably the disk is full");
  EXPECT_EQ(Text("first"), "1");
  // The partial output of big was removed.
  EXPECT_FALSE(Exists("big"));
}

// A run stopped by a failure comes back to its caller: a cancelled prompt or a write error
// (here the file size limit, with Retry refused) leaves nothing more extracted, no line after
// the failure's own, and the unfinished output removed; only the top level ends the process.
TEST_F(ExtractTest, AStoppedRunReturnsToItsCaller) {
  // The run returns instead of ending the process, so both failures happen in this process.
  stopReturns = true;
  Put("a.txt", "old");
  std::string cancelled = Archive("c.kiv", {Entry{W("first.txt"), "1"}, Entry{W("a.txt"), "new"},
                                            Entry{W("last.txt"), "3"}});
  ui.replies = {"C"};
  EXPECT_EQ(Extract({cancelled}), ExitUserCancel);
  EXPECT_TRUE(run.Errors().Stopped());
  EXPECT_EQ(run.Errors().StopCode(), ExitUserCancel);
  EXPECT_EQ(Text("a.txt"), "old");
  EXPECT_FALSE(Exists("last.txt"));
  // No line follows the one for the entry whose prompt was cancelled.
  EXPECT_EQ(ui.lines.back(), "Extracting a.txt");

  ui.lines.clear();
  // Clears the cancel request left by the C reply as well as the recorded stop.
  run.State().cancelRequest = 0;
  run.Errors().Reset();  // the caller's part: the stop was seen
  std::string big = Archive("w.kiv", {Entry{W("first"), "1"}, Entry{W("big"), std::string(5000, 'b')},
                                      Entry{W("after"), "2"}});
  // The size limit applies to this process itself, so the old limit is saved and put back right
  // after the run.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limit);
  int code = Extract({big});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(code, ExitWriteFailed);
  EXPECT_EQ(run.Errors().StopCode(), ExitWriteFailed);
  EXPECT_EQ(Text("first"), "1");
  EXPECT_FALSE(Exists("big"));
  EXPECT_FALSE(Exists("after"));
  // Exactly three lines: first, big, and the write error; after is never announced.
  ASSERT_EQ(ui.lines.size(), 3u);
  EXPECT_EQ(ui.lines[1], "Extracting big");
  EXPECT_NE(ui.lines[2].find("Write error in the file"), std::string::npos) << ui.lines[2];
  // No output file stays registered with the run once it has stopped.
  EXPECT_EQ(DiskFile::RegisteredCount(run), 0);
  // The stop is cleared so the test ends with no recorded failure.
  run.Errors().Reset();
}

TEST_F(ExtractTest, SolidArchivesDecodeWhatTheyPassOver) {
  std::vector<Entry> entries = {Entry{W("a.txt"), "aaa"}, Entry{W("b.txt"), "bbb"}, Entry{W("c.txt"), "ccc"}};
  std::string solid = Archive("s.kiv", entries, true);
  EXPECT_EQ(Extract({solid}, {"b.txt"}), ExitOk);
  // The stream is read to its end: a later entry could have the same name.
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"Skipping a.txt", "Extracting b.txt", "Skipping c.txt"}));
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Text("b.txt"), "bbb");
  EXPECT_FALSE(Exists("c.txt"));

  ui.lines.clear();
  std::string plain = Archive("p.kiv", entries);
  EXPECT_EQ(Extract({plain}, {"c.txt"}), ExitOk);
  // A non-solid archive does not announce the entries the mask does not match.
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"Extracting c.txt"}));
}

TEST_F(ExtractTest, AuthenticityBlocksStopBeforeTheNextFile) {
  struct Case {
    std::vector<uint8_t> block;
    bool secondExtracted;
  };
  // The block goes right after the first file's block; the first three kinds stop the run before
  // two, while the lowercase name and an unknown name are passed over.
  const Case cases[] = {
      {testarchive::ServiceBlock("AV"), false},
      {testarchive::PlainBlock(0x76), false},
      {testarchive::PlainBlock(0x79), false},
      {testarchive::ServiceBlock("av"), true},
      {testarchive::ServiceBlock("XYZ"), true},
  };
  for (const Case& c : cases) {
    std::string a = Archive("av.kiv", {Entry{W("one"), "1"}, Entry{W("two"), "2"}});
    // FileBlock(...).end is the byte offset just past the first file's block.
    testarchive::Insert(a, testarchive::FileBlock(testarchive::ReadAll(a), 0).end, c.block);
    unlink((dest + "one").c_str());
    unlink((dest + "two").c_str());
    // The exit code is not checked here, only which files exist.
    Extract({a});
    EXPECT_EQ(Text("one"), "1");
    EXPECT_EQ(Exists("two"), c.secondExtracted);
  }
}

TEST_F(ExtractTest, EndBlockEndsTheArchive) {
  std::string a = Archive("e.kiv", {Entry{W("one"), "1"}});
  std::string b = Archive("f.kiv", {Entry{W("two"), "2"}});
  std::vector<uint8_t> bytes = testarchive::ReadAll(a);
  std::vector<uint8_t> more = testarchive::ReadAll(b);
  testarchive::Block k = testarchive::FileBlock(more, 0);
  // Only the second archive's file block is appended, after a's end, so it follows the end of the
  // archive.
  bytes.insert(bytes.end(), more.begin() + std::ptrdiff_t(k.pos), more.begin() + std::ptrdiff_t(k.end));
  testarchive::WriteAll(a, bytes);
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_TRUE(Exists("one"));
  EXPECT_FALSE(Exists("two"));
}

TEST_F(ExtractTest, VersionedEntriesAndVolumeLabels) {
  std::string a = Archive("v.kiv", {Entry{W("plain"), "p"}, Entry{W("versioned"), "v"},
                                    Entry{W("label"), "LABEL-DATA"}, Entry{W("after"), "a"}});
  // Entry 1 gets a flag bit that keeps it out of a wildcard extraction, and entry 2 is marked as a
  // volume label.
  testarchive::PatchFile(a, 1, [](std::vector<uint8_t>& b, size_t p) { b[p + 4] |= 0x08; });  // 0x0800
  testarchive::PatchFile(a, 2, [](std::vector<uint8_t>& b, size_t p) {
    b[p + 15] = 2;     // host: Windows
    b[p + 28] = 0x08;  // volume label
  });
  // The wildcard run passes over both patched entries but still reaches the one after them.
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_TRUE(Exists("plain"));
  EXPECT_FALSE(Exists("versioned"));
  EXPECT_FALSE(Exists("label"));
  EXPECT_EQ(Text("after"), "a");
  EXPECT_FALSE(ui.Has("Extracting label"));

  EXPECT_EQ(Extract({a}, {"versioned"}), ExitOk);  // an exact mask takes it
  EXPECT_EQ(Text("versioned"), "v");
}

TEST_F(ExtractTest, ArchivesThatCannotBeUsed) {
  std::string good = Archive("good.kiv", {Entry{W("ok"), "1"}});
  std::string missing = sandbox + "/arch/missing.kiv";
  // A missing archive is reported, and the run goes on to the next archive name.
  EXPECT_EQ(Extract({missing, good}), ExitOpenFailed);
  EXPECT_TRUE(Exists("ok"));
  EXPECT_TRUE(ui.Has("! Cannot open " + missing));

  std::string junkKiv = sandbox + "/arch/junk.kiv", junkDat = sandbox + "/arch/junk.dat";
  std::vector<uint8_t> junk(3000, 0x42);
  testarchive::WriteAll(junkKiv, junk);
  testarchive::WriteAll(junkDat, junk);
  // The open failure's state is cleared so the codes below reflect only their own runs.
  run.State().Reset();
  unlink((dest + "ok").c_str());
  EXPECT_EQ(Extract({junkDat, good}), ExitOk);   // not an archive, not named like one
  unlink((dest + "ok").c_str());
  // Junk named like an archive is a warning, while junk with another extension is passed over
  // silently as long as something else was extracted.
  EXPECT_EQ(Extract({junkKiv, good}), ExitWarning);
  EXPECT_EQ(Extract({junkDat}), ExitWarning);     // nothing extracted in the whole run
}

TEST_F(ExtractTest, UnknownMethodIsAWarning) {
  Entry odd{W("odd"), "xyz"};
  // 0x33 is set as the method together with unpack version 20; the extractor treats it as unknown.
  odd.method = 0x33;
  odd.unpackVersion = 20;
  std::string a = Archive("m.kiv", {odd, Entry{W("fine"), "f"}});
  EXPECT_EQ(Extract({a}), ExitWarning);
  EXPECT_TRUE(ui.Has("! Unknown method in odd"));
  EXPECT_FALSE(Exists("odd"));
  EXPECT_EQ(Text("fine"), "f");
}

TEST_F(ExtractTest, FolderEntryOverAFile) {
  // A plain file already sits where the folder entry goes.
  Put("docs", "a file");
  std::string a = Archive("d.kiv", {Entry{W("docs"), "", true}});
  ui.replies = {"N"};
  // Refusing the replacement leaves the file as it was and fails with a create error.
  EXPECT_EQ(Extract({a}), ExitCreateFailed);
  EXPECT_TRUE(ui.Has("! Cannot create folder " + dest + "docs"));
  EXPECT_EQ(Text("docs"), "a file");

  ui.replies = {"Y"};
  EXPECT_EQ(Extract({a}), ExitOk);
  struct stat st;
  ASSERT_EQ(stat((dest + "docs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ExtractTest, StoredDataLongerThanTheFile) {
  Entry e{W("short.txt"), "hello"};
  // The stored data is longer than the file; only the declared 5 bytes are written, and the next
  // entry is still found.
  e.packed = "hello, and more bytes after the end";
  std::string a = Archive("s.kiv", {e, Entry{W("next"), "n"}});
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_EQ(Text("short.txt"), "hello");
  EXPECT_EQ(Text("next"), "n");
}

TEST_F(ExtractTest, CancelledPasswordPromptEndsWith255) {
  std::string a = Archive("p.kiv", {Entry{W("secret"), "s"}, Entry{W("plain"), "p"}});
  // Entry 0 gets the 0x04 bit in the byte at offset 3 of its header, which makes the extractor ask
  // for a password.
  testarchive::PatchFile(a, 0, [](std::vector<uint8_t>& b, size_t p) { b[p + 3] |= 0x04; });
  // The password prompt is cancelled, which ends the run before plain is reached.
  ui.cancelPassword = true;
  EXPECT_EQ(Extract({a}), ExitUserCancel);
  EXPECT_FALSE(Exists("plain"));
}

TEST_F(ExtractTest, DataEndingBeforeTheDeclaredSizeIsDamaged) {
  // Each header announces more than its data holds, with a checksum that matches the data.
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + i / 97);
  Entry packed{W("packed"), big};
  packed.compress = true;
  struct Case {
    Entry entry;
    size_t sizeByte;  // the byte of the 32-bit unpacked size to raise
    uint8_t value;
  };
  const Case cases[] = {
      {Entry{W("stored"), "hello"}, 11, 0xE8},  // 5 bytes declared as 1000
      {Entry{W("stored"), "hello"}, 14, 0x05},  // ... as 83 MB
      {packed, 13, 0x40},                       // LZ data ending 4 MB short
  };
  for (const Case& c : cases) {
    ui.lines.clear();
    run.State().Reset();
    std::string a = Archive("r.kiv", {c.entry, Entry{W("next"), "n"}});
    // One byte of the header's unpacked size is raised while the data and checksum stay as
    // written.
    testarchive::PatchFile(a, 0, [&](std::vector<uint8_t>& b, size_t p) { b[p + c.sizeByte] = c.value; });
    // Data that ends early counts as a checksum failure, not as a different error code.
    EXPECT_EQ(Extract({a}), ExitBadChecksum);
    std::string name(c.entry.name.begin(), c.entry.name.end());
    EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(ui.Has("! CRC failed in " + name)) << name;
    EXPECT_EQ(Text("next"), "n");
    // next is removed so the following case proves it is extracted again.
    ASSERT_EQ(unlink((dest + "next").c_str()), 0);
  }
}

TEST_F(ExtractTest, DataOfUnknownSizeRunsToTheEndOfItsStream) {
  // A 32-bit unpacked size of 0xFFFFFFFF without the 64-bit sizes: the size was not known when the
  // header was written. The data is taken to the end of its stream; its checksum decides.
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + i / 97);
  Entry packed{W("packed"), big};
  packed.compress = true;
  Entry bad{W("stored"), "hello"};
  bad.corruptCrc = true;
  struct Case {
    Entry entry;
    int exitCode;
  };
  const Case cases[] = {
      {Entry{W("stored"), "hello"}, ExitOk},
      {Entry{W("stored"), ""}, ExitOk},
      {packed, ExitOk},
      {bad, ExitBadChecksum},
  };
  for (const Case& c : cases) {
    ui.lines.clear();
    run.State().Reset();
    std::string a = Archive("u.kiv", {c.entry, Entry{W("next"), "n"}});
    // All four bytes of the first entry's 32-bit unpacked size are set to 0xFF; the empty stored
    // case shows even zero bytes of data are taken to their stream's end.
    testarchive::PatchFile(a, 0, [](std::vector<uint8_t>& b, size_t p) { memset(&b[p + 11], 0xFF, 4); });
    std::string name(c.entry.name.begin(), c.entry.name.end());
    EXPECT_EQ(Extract({a}), c.exitCode) << name;
    if (c.exitCode == ExitOk) {
      EXPECT_EQ(Text(name), c.entry.data) << name;
    } else {
      EXPECT_FALSE(Exists(name)) << name;
      EXPECT_TRUE(ui.Has("! CRC failed in " + name)) << name;
    }
    EXPECT_EQ(Text("next"), "n");
    // rm -f tolerates files a case did not create.
    ASSERT_EQ(system(("rm -f '" + dest + "stored' '" + dest + "packed' '" + dest + "next'").c_str()), 0);
  }
}

TEST_F(ExtractTest, RefusedPasswordAfterAFolderIsNotOk) {
  Entry folder{W("dir"), "", true};
  std::string a = Archive("p.kiv", {folder, Entry{W("dir\\secret"), "s"}});
  // Entry 1, inside the folder, is marked as needing a password.
  testarchive::PatchFile(a, 1, [](std::vector<uint8_t>& b, size_t p) { b[p + 3] |= 0x04; });
  // The folder was made, but a refused password still makes the run a cancel, not Ok.
  EXPECT_EQ(Extract({a}), ExitUserCancel);
  EXPECT_FALSE(Exists("dir/secret"));
}

TEST_F(ExtractTest, RefusedPasswordEndsTheArchive) {
  std::string a = Archive("p.kiv", {Entry{W("secret"), "s"}, Entry{W("plain"), "p"}});
  testarchive::PatchFile(a, 0, [](std::vector<uint8_t>& b, size_t p) { b[p + 3] |= 0x04; });
  EXPECT_EQ(Extract({a}), ExitUserCancel);  // nothing asked for was extracted
  // One ask only: the refusal ends the archive, so plain never asks again.
  EXPECT_EQ(ui.passwordAsks, 1);
  EXPECT_TRUE(ui.Has("! Wrong password for secret"));
  EXPECT_FALSE(Exists("secret"));
  EXPECT_FALSE(Exists("plain"));
  EXPECT_EQ(run.State().errorLines, 2);  // one counted without a line
}

TEST_F(ExtractTest, EncryptedData) {
  // Both unpack versions go through the same checks.
  for (int version : {29, 36}) {
    SCOPED_TRACE(version);
    Entry one{W("one.txt"), "first secret text"};
    Entry two{W("two.txt"), std::string(40000, 's')};
    // Both entries share one password, so one prompt covers the whole run.
    one.password = two.password = "pass word";
    one.unpackVersion = two.unpackVersion = uint8_t(version);
    std::string a = Archive("enc.kiv", {one, two});

    ui.password = "pass word";
    ui.passwordAsks = 0;
    EXPECT_EQ(Extract({a}), ExitOk);
    EXPECT_EQ(ui.passwordAsks, 1);  // kept for the following files
    EXPECT_EQ(Text("one.txt"), one.data);
    EXPECT_EQ(Text("two.txt"), two.data);
    // The files are removed so the wrong-password pass can show that nothing is written.
    unlink((dest + "one.txt").c_str());
    unlink((dest + "two.txt").c_str());

    ui.password = "wrong";
    ui.lines.clear();
    // With the wrong password both entries fail their checksums, and neither is left on disk.
    EXPECT_EQ(Extract({a}), ExitBadChecksum);
    EXPECT_TRUE(ui.Has("! CRC failed in the encrypted file one.txt (wrong password ?)"));
    EXPECT_FALSE(Exists("one.txt"));
    EXPECT_FALSE(Exists("two.txt"));
  }
}

#ifdef KIV_TEST_COMPRESSION
// Deterministic word text for a seed: each step of a linear congruential generator picks one of
// six words, and the result is cut to exactly size bytes, mid-word if need be.
std::string Words(int seed, size_t size) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "kiv "};
  std::string out;
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 6];
  }
  out.resize(size);
  return out;
}

TEST_F(ExtractTest, CompressedData) {
  std::string noise(50000, 0);
  uint32_t x = 7;
  // The top byte of another congruential generator gives data that does not compress.
  for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
  std::vector<Entry> entries = {Entry{W("text.txt"), Words(1, 200000)}, Entry{W("noise.bin"), noise},
                                Entry{W("tiny"), "t"}};
  for (Entry& e : entries) e.compress = true;
  std::string a = Archive("z.kiv", entries);
  EXPECT_EQ(Extract({a}), ExitOk);
  for (const Entry& e : entries) {
    std::string name(e.name.begin(), e.name.end());
    EXPECT_EQ(Text(name), e.data) << name;
  }
  EXPECT_LT(testarchive::ReadAll(a).size(), 200000u);  // the text really was compressed
}

TEST_F(ExtractTest, SolidCompressedEntriesPassedOverAreStillDecoded) {
  // one, two and three share the same 60000 bytes of word text.
  std::string base = Words(2, 60000);
  std::vector<Entry> entries = {Entry{W("one"), base}, Entry{W("two"), base + "two"},
                                Entry{W("three"), "three" + base}, Entry{W("four"), Words(3, 1000)}};
  for (Entry& e : entries) e.compress = true;
  std::string a = Archive("solid.kiv", entries, true);
  EXPECT_EQ(Extract({a}, {"three"}), ExitOk);
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"Skipping one", "Skipping two", "Extracting three", "Skipping four"}));
  // three comes out right even though one and two were only passed over.
  EXPECT_EQ(Text("three"), "three" + base);
  EXPECT_FALSE(Exists("one"));
  EXPECT_FALSE(Exists("two"));

  ui.lines.clear();
  // f* matches only four, yet all four entries are still announced.
  EXPECT_EQ(Extract({a}, {"f*"}), ExitOk);
  EXPECT_EQ(Text("four"), entries[3].data);
  EXPECT_EQ(ui.lines.size(), 4u);
}

TEST_F(ExtractTest, DamagedCompressedDataFailsItsChecksum) {
  Entry e{W("text.txt"), Words(4, 100000)};
  e.compress = true;
  std::string a = Archive("bad.kiv", {e, Entry{W("after"), "ok"}});
  std::vector<uint8_t> bytes = testarchive::ReadAll(a);
  testarchive::Block k = testarchive::FileBlock(bytes, 0);
  // Eight bytes in the middle of the first file block are flipped by XOR with 0xA5.
  for (size_t i = (k.pos + k.end) / 2; i < (k.pos + k.end) / 2 + 8; i++) bytes[i] ^= 0xA5;
  testarchive::WriteAll(a, bytes);
  EXPECT_EQ(Extract({a}), ExitBadChecksum);
  EXPECT_TRUE(ui.Has("! CRC failed in text.txt"));
  EXPECT_FALSE(Exists("text.txt"));
  EXPECT_EQ(Text("after"), "ok");
}
#endif

TEST_F(ExtractTest, FilesSplitOverVolumes) {
  std::string big(100000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + i / 509);
  std::string path = sandbox + "/arch/set.kiv";
  // The last argument, 30000, makes Write split the set into volumes; the assertion below needs
  // more than three of them.
  ASSERT_TRUE(testarchive::Write(path, {Entry{W("small"), "s"}, Entry{W("big.bin"), big}, Entry{W("last"), "l"}},
                                 false, 30000));
  std::set<std::string> volumes;
  // Volume names are taken in the set's sorted order, and the first name is used as the start of
  // the set.
  for (const std::string& p : Tree("arch")) volumes.insert(p);
  ASSERT_GT(volumes.size(), 3u);
  std::string first = sandbox + "/" + *volumes.begin();

  // Opening the first volume carries the run through all the others.
  EXPECT_EQ(Extract({first}), ExitOk);
  EXPECT_EQ(Text("small"), "s");
  EXPECT_EQ(Text("big.bin"), big);
  EXPECT_EQ(Text("last"), "l");
  EXPECT_EQ(ui.Errors(), 0);

  // A set opened in the middle: the entry begun in an earlier volume is not started.
  unlink((dest + "big.bin").c_str());
  unlink((dest + "last").c_str());
  // The second volume in sorted order: big.bin began before it, so it is not started, while last
  // still is.
  std::string middle = sandbox + "/" + *std::next(volumes.begin());
  Extract({middle});
  EXPECT_FALSE(Exists("big.bin"));
  EXPECT_EQ(Text("last"), "l");
}

TEST_F(ExtractTest, AMissingVolumeEndsAsAWarningOrACancel) {
  // The prompt for a missing volume: no volume to be had is a warning (1), a cancelled prompt a
  // cancel (255); either way the entry that needed the volume is not written and no checksum
  // fails on data that was never read.
  std::string big(100000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + i / 509);
  std::string path = sandbox + "/arch/set.kiv";
  ASSERT_TRUE(testarchive::Write(path, {Entry{W("small"), "s"}, Entry{W("big.bin"), big}}, false, 30000));
  std::set<std::string> volumes;
  for (const std::string& p : Tree("arch")) volumes.insert(p);
  ASSERT_GT(volumes.size(), 2u);
  // The second volume is deleted, so big.bin cannot be completed.
  ASSERT_EQ(unlink((sandbox + "/" + *std::next(volumes.begin())).c_str()), 0);
  std::string first = sandbox + "/" + *volumes.begin();
  struct Case {
    bool cancel;
    int exitCode;
    bool absentLine;
  };
  // Both cases need the run to return so that its exit code can be compared.
  stopReturns = true;
  for (const Case c : {Case{false, ExitWarning, true}, Case{true, ExitUserCancel, false}}) {
    SCOPED_TRACE(c.cancel);
    ui.lines.clear();
    run.State().Reset();
    ui.cancelVolume = c.cancel;
    EXPECT_EQ(Extract({first}), c.exitCode);
    EXPECT_EQ(Text("small"), "s");
    EXPECT_FALSE(Exists("big.bin"));
    EXPECT_FALSE(ui.Has("! CRC failed in big.bin"));
    EXPECT_EQ(ui.Errors(), c.absentLine ? 1 : 0);
    EXPECT_EQ(ui.Has("! The required volume is absent"), c.absentLine);
    ASSERT_EQ(unlink((dest + "small").c_str()), 0);
  }
}

TEST_F(ExtractTest, UnicodeNames) {
  // The stored UTF-16 name's backslash becomes a folder separator, and its text is written as
  // UTF-8.
  std::string a = Archive("u.kiv", {Entry{u"caf\u00e9\\\u65e5\u672c.txt", "u"}});
  EXPECT_EQ(Extract({a}), ExitOk);
  EXPECT_EQ(Text("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"), "u");
}

}  // namespace

TEST_F(ExtractTest, LinksInTheDestinationAreNeverPassedThrough) {
  // Folders outside the destination that links inside it point to; nothing may reach them.
  std::string outside = sandbox + "/outside/";
  ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
  struct stat before;
  // The outside folder's times are set to now before being recorded, so any later change to them
  // shows.
  ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), nullptr, 0), 0);
  ASSERT_EQ(stat(outside.c_str(), &before), 0);
  // One link sits directly in the destination and one a level down, both pointing at the outside
  // folder.
  ASSERT_EQ(symlink(outside.c_str(), (dest + "link").c_str()), 0);
  ASSERT_EQ(mkdir((dest + "a").c_str(), 0777), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dest + "a/deep").c_str()), 0);
  // A folder entry with a stored time under the link's name: applying that time through the link
  // would change the outside folder's time.
  Entry folderLink{W("link"), "", true};
  folderLink.mtime = 129067776000000000ull;
  const Entry cases[] = {
      Entry{W("link\\evil.txt"), "evil"},
      Entry{W("link\\sub"), "", true},
      Entry{W("link\\sub\\evil.txt"), "evil"},
      Entry{W("a\\deep\\x\\y\\evil.txt"), "evil"},
      Entry{W("a\\deep\\sub"), "", true},
      folderLink,
  };
  for (const Entry& c : cases) {
    std::string name(c.name.begin(), c.name.end());
    SCOPED_TRACE(name);
    ui.lines.clear();
    run.State().Reset();
    std::string a = Archive("k.kiv", {c, Entry{W("after.txt"), "after"}});
    EXPECT_EQ(Extract({a}), ExitCreateFailed);
    EXPECT_EQ(ui.Errors(), 1);
    EXPECT_EQ(Text("after.txt"), "after");  // the run goes on with the next entry
    ASSERT_EQ(unlink((dest + "after.txt").c_str()), 0);
  }
  // Nothing was created in the outside folder, and its time is untouched.
  EXPECT_EQ(Tree("outside").size(), 0u);
  struct stat after;
  ASSERT_EQ(stat(outside.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The links themselves stay as they were.
  struct stat st;
  ASSERT_EQ(lstat((dest + "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ExtractTest, ReplacedFolderLinkBecomesARealFolder) {
  std::string outside = sandbox + "/outside/";
  ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dest + "link").c_str()), 0);
  // Y replaces the link to the outside folder with a real folder, into which in.txt then goes.
  ui.replies = {"Y"};
  std::string a = Archive("k.kiv", {Entry{W("link"), "", true}, Entry{W("link\\in.txt"), "in"}});
  EXPECT_EQ(Extract({a}), ExitOk);
  struct stat st;
  ASSERT_EQ(lstat((dest + "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Text("link/in.txt"), "in");
  EXPECT_EQ(Tree("outside").size(), 0u);
}

// Stored modes and times reach only what the run made. A file is made no wider than its stored
// mode (a private file is never readable by others while its data is written) and gets that mode
// through its open handle; a folder gets its mode and time through a walk that follows no link.
// Here the folder (with the file just written in it) is swapped for a link to an outside folder
// right after the file's data is written: nothing outside changes.
TEST_F(ExtractTest, ModesAndTimesReachOnlyWhatTheRunMade) {
  // Fills the fixture field with a folder beside the destination.
  outside = sandbox + "/outside";
  // The outside folder gets mode 755 and an old time, with a mode-600 file inside, so any change
  // of mode, time or content shows.
  ASSERT_EQ(system(("mkdir -p '" + outside + "' && chmod 755 '" + outside + "' && touch -d 2001-01-01 '" +
                    outside + "' && echo keep > '" + outside + "/f.txt' && chmod 600 '" + outside + "/f.txt'")
                       .c_str()),
            0);
  struct stat before;
  ASSERT_EQ(stat(outside.c_str(), &before), 0);
  Entry folder{W("sub"), "", true};
  folder.unixMode = 040777;
  folder.mtime = 130000000000000000ull;
  Entry file{W("sub\\f.txt"), std::string(100000, 's')};
  file.unixMode = 0100644;
  Entry secret{W("secret.txt"), "private"};
  secret.unixMode = 0100600;
  std::string a = Archive("modes.kiv", {folder, secret, file});
  // Statics, because the hook is a captureless lambda used as a plain function pointer.
  static int secretModeWhileWritten;
  static std::string destination, outsideFolder;
  secretModeWhileWritten = -1;
  destination = dest;
  outsideFolder = outside;
  // During extraction, the hook records secret.txt's mode once its data is decoded. After
  // sub\f.txt is decoded, it moves sub away and puts a link to the outside folder in its place.
  onEntryDecoded = [](void*, const char* storedName, uint32_t, uint32_t, uint32_t) {
    struct stat st;
    if (strcmp(storedName, "secret.txt") == 0 && stat((destination + "secret.txt").c_str(), &st) == 0)
      secretModeWhileWritten = int(st.st_mode & 0777);
    if (strcmp(storedName, "sub\\f.txt") == 0) {
      EXPECT_EQ(rename((destination + "sub").c_str(), (destination + "gone").c_str()), 0);
      EXPECT_EQ(symlink(outsideFolder.c_str(), (destination + "sub").c_str()), 0);
    }
  };
  restoreUnixModes = true;
  // With umask 022 a file created 0644 would be readable by others, so only creating it no wider
  // than its stored 0600 keeps secretModeWhileWritten free of group and other bits.
  mode_t oldMask = umask(022);
  Extract({a});
  umask(oldMask);
  EXPECT_EQ(secretModeWhileWritten & 077, 0) << std::oct << secretModeWhileWritten;
  struct stat st;
  ASSERT_EQ(stat((dest + "secret.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // After the swap the file lives under gone.
  ASSERT_EQ(stat((dest + "gone/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // the file got its mode through its handle
  struct stat after;
  ASSERT_EQ(stat(outside.c_str(), &after), 0);
  // The outside folder keeps its mode and time, though the stored 040777 mode and time were due to
  // be applied under the name sub.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  ASSERT_EQ(stat((outside + "/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testarchive::ReadText(outside + "/f.txt"), "keep\n");
}

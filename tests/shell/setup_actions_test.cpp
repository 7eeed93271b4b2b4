// The script's actions on the system: how Setup commands split, the TempMode question, the
// temporary folder, Delete, shortcut names and the remembered path's value name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/setup_actions.h"
#include "support/temp_dir.h"

namespace {

// Runs a test inside a fresh folder (the destination), and back out afterwards.
class InFolder : public ::testing::Test {
 protected:
  TempDir dir;
  TempFolder temp;
  // The working folder from before the test, restored in TearDown.
  char previous[4096] = {};
  void SetUp() override {
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // Relative names in the tests then resolve inside dir.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  void TearDown() override {
    // The temp folder goes first; Remove may move the working folder to its parent.
    temp.Remove();
    EXPECT_EQ(chdir(previous), 0);
  }
  void Touch(const std::string& name, const std::string& text = "x") {
    dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // mkdir must succeed, so the folder must not exist yet.
  void Folder(const std::string& name) { ASSERT_EQ(mkdir(dir.File(name).c_str(), 0755), 0); }
};

// One Setup or Presetup line with the command-line tail, and the launch it should give.
struct LaunchCase {
  const char* command;
  const char* tail;
  bool presetup;
  bool started;
  const char* file;        // relative files are shown relative to the folder
  const char* parameters;  // null: none
  bool installVerb;
  int pause;               // after Setup without TempMode
};

TEST_F(InFolder, ProgramCommands) {
  Touch("setup.exe");
  Touch("readme.txt");
  Touch("driver.inf");
  Folder("My App");
  Touch("My App/setup.exe");
  const std::string here = dir.path + "/";
  const LaunchCase cases[] = {
      {"setup.exe", "", false, true, "setup.exe", nullptr, false, 0},
      {"setup.exe /q", "", false, true, "setup.exe", "/q", false, 0},
      {"setup.exe", "-s", false, true, "setup.exe", "-s", false, 0},          // the tail, one blank between
      {"setup.exe /q", " -s x", false, true, "setup.exe", "/q -s x", false, 0},
      {"\"My App/setup.exe\" /a b", "", false, true, "My App/setup.exe", " /a b", false, 0},
      {"\"My App/setup.exe\"", "", false, true, "My App/setup.exe", "", false, 0},
      {"\"My App/setup.exe", "", false, true, "My App/setup.exe", nullptr, false, 0},  // unclosed: all file
      {"setup.exe/s", "", false, true, "setup.exe", "/s", false, 0},         // the file ends at the slash
      {"readme.txt", "", false, true, "readme.txt", nullptr, false, 1000},   // a document: a pause
      {"driver.inf", "", false, true, "driver.inf", nullptr, true, 1000},    // ".inf": the Install verb
      {"missing.exe", "", false, true, "missing.exe", nullptr, false, 0},    // Setup tries anyway
      {"missing.exe", "", true, false, "", nullptr, false, 0},               // Presetup skips it
      {"missing", "", true, false, "", nullptr, false, 0},
      {"setup", "", true, true, "setup", nullptr, false, 200},               // setup.exe exists
      {"cmd /c x", "", true, true, "/system/cmd.exe", "/c x", false, 200},   // the system's program
      {"cmd /c x", "-s", false, true, "/system/cmd.exe", "/c x -s", false, 1000},
      {"sub\\cmd /c x", "", true, false, "", nullptr, false, 0},            // not a bare name
  };
  // Stands in for the system's folders: they hold cmd.exe only.
  SystemProgramFinder findSystem = [](const char* name, char* full) {
    // Only "cmd" is found; it is reported as "/system/cmd.exe".
    if (strcmp(name, "cmd") != 0) return false;
    strcpy(full, "/system/cmd.exe");
    return true;
  };
  for (const LaunchCase& c : cases) {
    char command[kScriptLineSize];
    snprintf(command, sizeof(command), "%s", c.command);
    // The tail is added with exactly one blank between: "setup.exe /q" plus " -s x" gives
    // "setup.exe /q -s x".
    AppendCommandTail(command, sizeof(command), c.tail);
    ProgramLaunch launch;
    // Presetup skips a file that is missing or is not a bare name, while Setup starts even a
    // missing one.
    bool started = PrepareLaunch(command, c.presetup, &launch, findSystem);
    EXPECT_EQ(c.started, started) << c.command;
    if (!started || !c.started) continue;
    std::string file = launch.file;
    // The folder prefix is stripped so absolute results compare as the relative names in the
    // cases.
    if (file.compare(0, here.size(), here) == 0) file = file.substr(here.size());
    EXPECT_EQ(c.file, file) << c.command;
    // Null and empty parameters differ: a quoted name with nothing after it gives "".
    EXPECT_EQ(c.parameters ? std::string(c.parameters) : std::string("<none>"),
              launch.parameters ? std::string(launch.parameters) : std::string("<none>"))
        << c.command;
    EXPECT_EQ(c.installVerb, launch.installVerb) << c.command;
    // Going by the cases, a Setup program pauses 0, a document or cmd after Setup 1000, and a
    // Presetup program 200.
    EXPECT_EQ(c.pause, PauseAfterProgram(launch.writtenFile, false, c.presetup)) << c.command;
  }
  EXPECT_EQ(7000, PauseAfterProgram("readme.txt", true, false));  // TempMode: the viewer needs the file
  // A program name in capitals still gets no pause in TempMode.
  EXPECT_EQ(0, PauseAfterProgram("SETUP.EXE", true, false));
}

TEST(TempMode, QuestionAndTitle) {
  struct Case {
    const char* value;
    const char* first;
    const char* second;
    const char* question;
    const char* title;
  } cases[] = {
      {"Run the demo?@Demo", "Run the demo?@Demo", "", "Run the demo?", "Demo"},
      {"Run it?,My title", "Run it?", "My title", "Run it?", "My title"},
      {"Line one\\nLine two\\\\end@T", "", "", "Line one\nLine two\\end", "T"},
      {"a@b,c", "a@b", "c", "a@b", "c"},  // a comma: the parameters decide
      {"Just a question", "Just a question", "", "Just a question", ""},
  };
  for (const Case& c : cases) {
    char value[kScriptLineSize], question[kScriptLineSize], title[kScriptLineSize];
    snprintf(value, sizeof(value), "%s", c.value);
    TempModeQuestion(value, c.first, c.second, question, title);
    EXPECT_STREQ(c.question, question) << c.value;
    EXPECT_STREQ(c.title, title) << c.value;
  }
}

TEST_F(InFolder, TempFolderIsCreatedExclusivelyAndRemovedByItsPath) {
  // TMPDIR points here, so the temp folder is made in dir. KivSFX0, an existing folder, and
  // KivSFX1, a dangling link, must both be passed over.
  setenv("TMPDIR", dir.path.c_str(), 1);
  Folder("KivSFX0");                                                      // taken by someone else
  ASSERT_EQ(symlink("/nonexistent-target", dir.File("KivSFX1").c_str()), 0);  // a planted link
  Folder("elsewhere");
  Touch("elsewhere/keep.txt");
  char made[1024];
  ASSERT_TRUE(temp.Create(made, sizeof(made)));
  // Unset right after Create so later tests don't see it.
  unsetenv("TMPDIR");
  EXPECT_EQ(dir.File("KivSFX2"), std::string(made));
  EXPECT_STREQ(made, temp.Path());
  struct stat st;
  ASSERT_EQ(stat(made, &st), 0);
  // The folder is made with mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the current user only
  // The installation runs inside; a link in there points out of it.
  ASSERT_EQ(chdir(made), 0);
  Touch("KivSFX2/setup.exe");
  // A 0500 folder and a link out of the folder must not stop the removal.
  ASSERT_EQ(mkdir(dir.File("KivSFX2/sub").c_str(), 0500), 0);
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("KivSFX2/link").c_str()), 0);
  temp.Remove();
  EXPECT_FALSE(dir.Exists("KivSFX2"));
  EXPECT_TRUE(dir.Exists("KivSFX0"));      // only the folder this run made goes
  EXPECT_TRUE(dir.Exists("elsewhere/keep.txt"));
  char current[4096];
  ASSERT_NE(getcwd(current, sizeof(current)), nullptr);
  EXPECT_EQ(dir.path, std::string(current));  // stepped out to the parent first
  EXPECT_STREQ("", temp.Path());
  // A second Remove finds no path and touches nothing.
  temp.Remove();  // nothing more to do
  EXPECT_TRUE(dir.Exists("KivSFX0"));
}

TEST_F(InFolder, DeleteFilesFoldersAndLinks) {
  TempDir outside;
  outside.Write("precious.txt", {'p'});
  Touch("old.log");
  Touch("older.log");
  Touch("keep.txt");
  Touch("readonly.dat");
  // A read-only file must still be deleted.
  chmod(dir.File("readonly.dat").c_str(), 0444);
  Folder("cache");
  Touch("cache/a.bin");
  Folder("cache/deeper");
  Touch("cache/deeper/b.bin");
  ASSERT_EQ(symlink(outside.path.c_str(), dir.File("cache/escape").c_str()), 0);
  ASSERT_EQ(symlink(outside.path.c_str(), dir.File("linked").c_str()), 0);
  // Covers a wildcard, a read-only file, a folder with a nested one, a link inside it, a link at
  // the top and a pattern with no match.
  DeleteMatching("*.log");
  DeleteMatching("readonly.dat");
  DeleteMatching("cache");
  DeleteMatching("linked");
  DeleteMatching("nothing-matches-*");
  EXPECT_FALSE(dir.Exists("old.log"));
  EXPECT_FALSE(dir.Exists("older.log"));
  EXPECT_FALSE(dir.Exists("readonly.dat"));
  EXPECT_FALSE(dir.Exists("cache"));
  struct stat st;
  // lstat checks that the link itself is gone, not its target.
  EXPECT_NE(lstat(dir.File("linked").c_str(), &st), 0);
  EXPECT_TRUE(dir.Exists("keep.txt"));
  EXPECT_TRUE(outside.Exists("precious.txt"));  // never followed out of the destination
}

// Delete stays inside the destination: ".." above it, absolute paths and folders reached through
// a link are refused (nothing deleted, false); ".." that stays inside is taken out first.
TEST_F(InFolder, DeleteNeverLeavesTheDestination) {
  struct DeleteCase {
    const char* value;
    bool done;
  };
  const DeleteCase cases[] = {
      {"../outside/v1.txt", false},   {"..\\outside\\v1.txt", false}, {"../*", false},
      {"..\\*", false},               {"../outside", false},            {"..\\outside", false},
      {"./../outside/sub", false},    {".\\..\\outside\\sub", false},  {"linkdir/*", false},
      {"linkdir\\*", false},          {"linkdir/sub", false},            {"..", false},
      {".", false},                   {"sub/../..", false},             {"", false},
      {"/tmp/*", false},              {"missing/*", true},
  };
  Folder("dest");
  Folder("dest/sub");
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.value);
    // outside is rebuilt for every case, so a file wrongly deleted in one case is caught right
    // after it.
    ASSERT_EQ(system(("rm -rf '" + dir.File("outside") + "' && mkdir -p '" + dir.File("outside/sub") + "'").c_str()), 0);
    Touch("outside/v1.txt");
    Touch("outside/sub/v2.txt");
    Touch("dest/keep.log");
    Touch("dest/sub/a.tmp");
    unlink(dir.File("dest/linkdir").c_str());
    ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("dest/linkdir").c_str()), 0);
    // The working folder is the destination DeleteMatching stays inside.
    ASSERT_EQ(chdir(dir.File("dest").c_str()), 0);
    EXPECT_EQ(DeleteMatching(c.value), c.done);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_TRUE(dir.Exists("outside/v1.txt"));
    EXPECT_TRUE(dir.Exists("outside/sub/v2.txt"));
    EXPECT_TRUE(dir.Exists("dest"));
  }
  ASSERT_EQ(chdir(dir.File("dest").c_str()), 0);
  // "sub/../keep.log" stays inside and deletes dest/keep.log; backslash separators work too.
  EXPECT_TRUE(DeleteMatching("sub/../keep.log"));
  EXPECT_TRUE(DeleteMatching("sub\\*.tmp"));
  EXPECT_FALSE(dir.Exists("dest/keep.log"));
  EXPECT_FALSE(dir.Exists("dest/sub/a.tmp"));
  // A wildcard in sub leaves the link beside it alone.
  EXPECT_TRUE(dir.Exists("dest/linkdir"));
}

TEST(Shortcut, SubfolderStaysBelowTheSpecialFolder) {
  char path[1024], folder[1024];
  // Climbing above the folder, a drive path, a rooted or UNC path, and "../x" are all refused.
  for (const char* sub : {"..\\..\\..\\x", "..\\..\\..\\..\\..\\..\\..\\windows\\system32", "..", "a\\..\\..",
                          "C:\\x", "\\x", "\\\\server\\share", "../x"}) {
    EXPECT_FALSE(ShortcutFilePath("C:\\Users\\u\\Desktop", sub, "App", "app.exe", path, folder, sizeof(path)))
        << sub;
  }
  ASSERT_TRUE(ShortcutFilePath("C:\\Users\\u\\Desktop", "Tools\\..\\My App", "App", "app.exe", path, folder,
                               sizeof(path)));
  // A ".." that stays below is accepted, and the path is kept as written, not shortened.
  EXPECT_STREQ(path, "C:\\Users\\u\\Desktop\\Tools\\..\\My App\\App.lnk");
}

TEST(Delete, RootsStopWildcards) {
  EXPECT_TRUE(IsRootFolder("C:\\"));
  EXPECT_TRUE(IsRootFolder("/"));
  EXPECT_TRUE(IsRootFolder("\\\\server\\share"));
  EXPECT_TRUE(IsRootFolder("\\\\server\\share\\"));
  EXPECT_FALSE(IsRootFolder("C:\\Games"));
  EXPECT_FALSE(IsRootFolder("\\\\server\\share\\App"));
  EXPECT_FALSE(IsRootFolder("/tmp/dest"));
}

TEST_F(InFolder, ShortcutTargetsAndNames) {
  Touch("setup.exe");
  Folder("My Tools");
  Touch("My Tools/tool.exe");
  struct Case {
    const char* text;
    const char* target;
    const char* arguments;
  } cases[] = {
      {"setup.exe", "setup.exe", ""},
      {"setup.exe /x", "setup.exe", "/x"},
      {"setup.exe   -a b", "setup.exe", "-a b"},
      {"My Tools/tool.exe --go", "My Tools/tool.exe", "--go"},
      {"\"My Tools/tool.exe\" \"a b\"", "My Tools/tool.exe", " \"a b\""},
      {"absent.exe -x", "absent.exe -x", ""},
  };
  for (const Case& c : cases) {
    char target[kScriptLineSize], arguments[kScriptLineSize];
    SplitShortcutTarget(c.text, target, arguments);
    EXPECT_STREQ(c.target, target) << c.text;
    EXPECT_STREQ(c.arguments, arguments) << c.text;
  }
  struct NameCase {
    const char* sub;
    const char* name;
    const char* written;
    const char* path;
    const char* folder;
  } names[] = {
      {"", "", "setup.exe /x", "D\\x.lnk", "D\\"},
      {"", "App.LNK", "setup.exe", "D\\App.LNK", "D\\"},
      {"Zolvex\\Tools", "Tool", "t.exe", "D\\Zolvex\\Tools\\Tool.lnk", "D\\Zolvex\\Tools\\"},
      {"", "", "bin\\run.exe", "D\\run.exe.lnk", "D\\"},
  };
  for (const NameCase& n : names) {
    char path[1024], folder[1024];
    ASSERT_TRUE(ShortcutFilePath("D", n.sub, n.name, n.written, path, folder, sizeof(path)));
    EXPECT_STREQ(n.path, path);
    EXPECT_STREQ(n.folder, folder);
  }
  char small[8], folder[8];
  // Too small a buffer makes the call fail.
  EXPECT_FALSE(ShortcutFilePath("Desktop", "", "name", "t", small, folder, sizeof(small)));
  EXPECT_EQ(2, ShortcutFolderId("P"));
  EXPECT_EQ(11, ShortcutFolderId("start"));
  EXPECT_EQ(7, ShortcutFolderId("t"));
  EXPECT_EQ(16, ShortcutFolderId("D"));
  // An empty name gives the same id as "D".
  EXPECT_EQ(16, ShortcutFolderId(""));
}

TEST(SavePath, ValueName) {
  char name[1024];
  // ':', '\' and '/' each become '%': "C:\Program Files\App" gives "C%%Program Files%App".
  SavedPathValueName("C:\\Program Files\\App", name, sizeof(name));
  EXPECT_STREQ("C%%Program Files%App", name);
  SavedPathValueName("D:\\Games/App", name, sizeof(name));
  EXPECT_STREQ("D%%Games%App", name);
}

}  // namespace

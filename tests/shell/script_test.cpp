// The script language: lines, parameters, text blocks and the commands of each phase.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/script.h"

namespace {

// Records each host callback as "kind:arguments" in call order. A null programFiles makes
// ReadProgramFilesDir fail.
struct Recorder : ScriptHost {
  std::vector<std::string> calls;
  const char* programFiles = nullptr;
  bool ReadProgramFilesDir(char* out, size_t size) override {
    if (!programFiles) return false;
    snprintf(out, size, "%s", programFiles);
    return true;
  }
  void SetTitle(void*, const char* text) override { calls.push_back(std::string("title:") + text); }
  // Both destination strings are recorded, joined by '|'.
  void ProposeDestination(void*, const char* d, const char* s) override {
    calls.push_back(std::string("path:") + d + "|" + s);
  }
  void Setup(const char* c) override { calls.push_back(std::string("setup:") + c); }
  void Delete(void*, const char* m) override { calls.push_back(std::string("delete:") + m); }
};

class ScriptTest : public ::testing::Test {
 protected:
  Recorder host;
  SfxScript script;
  void TearDown() override { script.Reset(); }
  void Load(const char* text) {
    // The script text is a strdup copy; its length leaves out the terminator.
    script.commentText = strdup(text);
    script.commentLength = int(strlen(text));
  }
  // Runs the phases of one interactive installation up to the license.
  void RunDialogPhases() {
    // The three phases run in this order; Title, and License's own value, reach the host as
    // titles.
    RunScript(script, host, nullptr, PhaseEarly);
    RunScript(script, host, nullptr, PhaseDialog);
    RunScript(script, host, nullptr, PhaseLicense);
  }
};

// Splits text with ReadScriptLine until it returns null, using a default ScriptHost. With values,
// each entry is the word, "=" when one was found, and the value. Without them, the line stays
// whole.
std::vector<std::string> Lines(const char* text, bool withValues) {
  std::vector<std::string> out;
  char word[kScriptLineSize], value[kScriptLineSize];
  bool eq = false;
  const char* p = text;
  ScriptHost host;
  while ((p = ReadScriptLine(host, p, word, withValues ? value : nullptr, &eq)) != nullptr)
    out.push_back(std::string(word) + (withValues ? (eq ? "=" : "") + std::string(value) : ""));
  return out;
}

std::vector<std::string> Params(const char* value) {
  std::vector<std::string> out;
  char buf[kScriptLineSize];
  const char* p = value;
  // Always yields kScriptParameters entries, and missing ones come back empty; the cases expect
  // six.
  for (int i = 0; i < kScriptParameters; i++) {
    p = SplitParameter(p, buf);
    out.push_back(buf);
  }
  return out;
}

TEST(ScriptLine, LineEndsAndEqualsSigns) {
  std::vector<std::string> expected = {"Path=a=b", "Title", "x=", ""};
  // CRLF and LF endings give the same lines, and the empty line yields an empty entry.
  EXPECT_EQ(Lines("Path=a=b\r\nTitle\r\nx=\r\n\r\n", true), expected);
  EXPECT_EQ(Lines("Path=a=b\nTitle\nx=\n\n", true), expected);
  // Without a value "=" is an ordinary character.
  EXPECT_EQ(Lines("a=b\nc", false), (std::vector<std::string>{"a=b", "c"}));
  // A lone CR ends a line without eating the next one's first character; a CR at the end ends all.
  EXPECT_EQ(Lines("ab\rcd\r", false), (std::vector<std::string>{"ab", "cd"}));
  char word[kScriptLineSize], value[kScriptLineSize];
  bool eq = true;
  ScriptHost host;
  // Null and empty input both return null at once, and eq is cleared even though it was set true
  // before.
  EXPECT_EQ(ReadScriptLine(host, nullptr, word, value, &eq), nullptr);
  EXPECT_EQ(ReadScriptLine(host, "", word, value, &eq), nullptr);
  EXPECT_FALSE(eq);
}

TEST(ScriptLine, ValueIsExpandedWordIsNot) {
  setenv("KIVTESTVAR", "expanded", 1);
  char word[kScriptLineSize], value[kScriptLineSize];
  bool eq = false;
  ScriptHost host;
  // Only the value is expanded, and only a variable that exists; an unknown %NAME% and a lone %
  // stay as written.
  ReadScriptLine(host, "%KIVTESTVAR%=%KIVTESTVAR%\\x %NOSUCHKIVVAR% 50%", word, value, &eq);
  EXPECT_STREQ(word, "%KIVTESTVAR%");
  EXPECT_STREQ(value, "expanded\\x %NOSUCHKIVVAR% 50%");
}

TEST(ScriptLine, OverlongLineIsCut) {
  std::string line = "Title=" + std::string(5000, 'x') + "\nPath=y";
  char word[kScriptLineSize], value[kScriptLineSize];
  bool eq = false;
  ScriptHost host;
  const char* next = ReadScriptLine(host, line.c_str(), word, value, &eq);
  // The value keeps kScriptLineSize - 1 - 5 characters, and the rest of the long line is dropped,
  // so the next call starts at "Path".
  EXPECT_EQ(strlen(value), size_t(kScriptLineSize - 1 - 5));
  ReadScriptLine(host, next, word, value, &eq);
  EXPECT_STREQ(word, "Path");
}

TEST(ScriptParameters, QuotesCommasAndBlanks) {
  struct Case { const char* value; std::vector<std::string> params; };
  // Quotes group commas, a doubled quote gives one quote, blanks before a parameter are dropped
  // but trailing ones kept, an unclosed quote is an ordinary character, and quotes inside a
  // parameter are removed.
  const Case cases[] = {
      {"a,\"b,c\",\"\"\"\"", {"a", "b,c", "\"", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"x,  \ty , z", {"x", "y ", "z", "", "", ""}},
      {"\"\",b", {"", "b", "", "", "", ""}},
      {"ab\"\"cd", {"ab\"cd", "", "", "", "", ""}},
      {"\"open,b", {"\"open", "b", "", "", "", ""}},  // no closing quote: ordinary character
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
      {"\"a\"b,c", {"ab", "c", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Params(c.value), c.params) << c.value;
}

TEST(ScriptTextBlock, BracesTrailingBlanksAndEnd) {
  // Takes the lines between the braces, trims trailing blanks, ends each with CRLF and stops at
  // "}". The result is released with free, and null input still gives an empty string.
  char* block = ReadTextBlock("{\nFirst  \n\nSecond\n}\nAfter\n");
  EXPECT_STREQ(block, "First\r\n\r\nSecond\r\n");
  free(block);
  block = ReadTextBlock("Only=line\r\n");  // no braces: runs to the end; "=" is text
  EXPECT_STREQ(block, "Only=line\r\n");
  free(block);
  block = ReadTextBlock(nullptr);
  EXPECT_STREQ(block, "");
  free(block);
}

TEST_F(ScriptTest, TextPiecesAndBlocks) {
  // The "Text=" form, a bare Text block and lower-case "text" all add a piece joined by "<br>".
  // "Text =ignored", with a blank before '=', adds nothing.
  Load("Text=Hello\r\nText\r\n{\r\nFirst \r\nSecond\r\n}\r\ntext=World\r\nText =ignored\r\n");
  RunScript(script, host, nullptr, PhaseEarly);
  EXPECT_EQ(script.introText, nullptr);
  RunScript(script, host, nullptr, PhaseDialog);
  EXPECT_STREQ(script.introText, "Hello<br>First\r\nSecond\r\n<br>World");
}

TEST_F(ScriptTest, TitleLicenseAndPhases) {
  // The ';' line and ExtSign make no host call. Title keeps its comma, so its value is not split
  // into parameters.
  Load(";remark\nTitle=My App, v2\nLicense=Terms\n{\nRead me\n}\nSetup=run.exe /q\nDelete=*.tmp\nExtSign=x\n");
  RunDialogPhases();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"title:My App, v2", "title:Terms"}));
  EXPECT_STREQ(script.licenseText, "Read me\r\n");
  host.calls.clear();
  RunScript(script, host, nullptr, PhaseDelete);
  RunScript(script, host, nullptr, PhaseSetup);
  // Delete and Setup act only in their own phases, and the calls follow the order the phases were
  // run.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"delete:*.tmp", "setup:run.exe /q"}));
}

TEST_F(ScriptTest, PathRules) {
  struct Case { const char* line; const char* programFiles; const char* expected; };
  // A leading ".\" is dropped, and a relative path goes under the program files folder with one
  // separator whether or not that folder ends in one. Without that folder, the path stays as
  // written; quotes are removed and a UNC path is kept.
  const Case cases[] = {
      {"Path=.\\Sub", "C:\\Program Files", "path:Sub|Sub"},
      {"Path=Games\\App", "C:\\Program Files", "path:C:\\Program Files\\Games\\App|C:\\Program Files\\Games\\App"},
      {"Path=Games\\App", "C:\\PF\\", "path:C:\\PF\\Games\\App|C:\\PF\\Games\\App"},
      {"Path=Games\\App", nullptr, "path:Games\\App|Games\\App"},
      {"Path=\"D:\\My Apps\"", nullptr, "path:D:\\My Apps|D:\\My Apps"},
      {"Path=\\\\server\\share", nullptr, "path:\\\\server\\share|\\\\server\\share"},
  };
  for (const Case& c : cases) {
    script.Reset();
    host.calls.clear();
    host.programFiles = c.programFiles;
    Load(c.line);
    RunScript(script, host, nullptr, PhaseDialog);
    // Each Path line must make exactly one host call.
    ASSERT_EQ(host.calls.size(), 1u) << c.line;
    EXPECT_EQ(host.calls[0], c.expected) << c.line;
  }
}

TEST_F(ScriptTest, SilentAndOverwrite) {
  struct Case { const char* script; int commandLine; int silent; int replaceAll; int skipAll; };
  // The first Silent wins, a command-line value beats the script, and a bare or non-numeric
  // Silent, like TempMode, gives 2. Overwrite picks replaceAll or skipAll; a later 0 clears them,
  // and a later 3 leaves the earlier choice.
  const Case cases[] = {
      {"Silent\n", 0, 2, 0, 0},
      {"Silent=1\nSilent=2\n", 0, 1, 0, 0},
      {"Silent=2\n", 1, 1, 0, 0},
      {"Silent=x\n", 0, 2, 0, 0},
      {"Silent=5\n", 0, 5, 0, 0},
      {"Overwrite\n", 0, 0, 1, 0},
      {"Overwrite=2\n", 0, 0, 0, 1},
      {"Overwrite=2\nOverwrite=0\n", 0, 0, 0, 0},
      {"Overwrite=1\nOverwrite=3\n", 0, 0, 1, 0},
      {"TempMode\n", 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    script.Reset();
    // silentMode is preset before the run, as a command-line value would be.
    script.silentMode = c.commandLine;
    Load(c.script);
    RunScript(script, host, nullptr, PhaseEarly);
    EXPECT_EQ(script.silentMode, c.silent) << c.script;
    EXPECT_EQ(script.replaceAll, c.replaceAll) << c.script;
    EXPECT_EQ(script.skipAll, c.skipAll) << c.script;
  }
}

TEST_F(ScriptTest, BlockLinesAreCommandsToo) {
  // Lines inside a text block are run as commands too.
  Load("License\n{\nSilent=1\nSavePath\n}\n");
  RunScript(script, host, nullptr, PhaseEarly);
  EXPECT_EQ(script.silentMode, 1);
  EXPECT_EQ(script.savePath, 1);
}

}  // namespace

#include "shell/destination.h"

// Browsing for a folder keeps the script's application folder at the end of the chosen one.
// The script is read into its lines once; each phase walks them and expands %NAME% when it runs
// a line, so a variable set between two phases shows in the later one.
TEST_F(ScriptTest, ReadOnceExpandedWhenRun) {
  Load("Setup=%KIVPHASEVAR%\\run.exe\r\nDelete=%KIVPHASEVAR%\\old\r\n");
  setenv("KIVPHASEVAR", "first", 1);
  RunScript(script, host, nullptr, PhaseSetup);
  const ScriptRecord* read = script.records;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(script.recordCount, 2);
  setenv("KIVPHASEVAR", "second", 1);
  RunScript(script, host, nullptr, PhaseDelete);
  RunScript(script, host, nullptr, PhaseSetup);
  // The same records pointer shows the text was not read again; only expansion happened anew.
  EXPECT_EQ(script.records, read);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"setup:first\\run.exe", "delete:second\\old",
                                                  "setup:second\\run.exe"}));
  unsetenv("KIVPHASEVAR");
}

TEST(Destination, ChosenFolderKeepsTheApplicationFolder) {
  struct Case {
    const char* proposed;
    bool fromScript;
    const char* chosen;
    const char* expected;
  };
  // When the path came from the script, its last folder is added to the pick, unless the pick
  // already ends in it, in any case. A trailing backslash is ignored, and a root pick gets no
  // second separator. Otherwise, or with an empty proposal, the pick stands alone.
  const Case cases[] = {
      {"C:\\Program Files\\Games\\App", true, "D:\\Tools", "D:\\Tools\\App"},
      {"C:\\Program Files\\Games\\App", true, "D:\\", "D:\\App"},
      {"C:\\Program Files\\Games\\App", true, "D:\\Other\\app", "D:\\Other\\app"},  // already there
      {"C:\\Users\\me\\Downloads", false, "D:\\Tools", "D:\\Tools"},                // no script path
      {"C:\\App\\", true, "E:\\x", "E:\\x\\App"},
      {"", true, "E:\\x", "E:\\x"},
  };
  for (const Case& c : cases) {
    char out[1024];
    JoinChosenFolder(c.proposed, c.fromScript, c.chosen, out, sizeof(out));
    EXPECT_STREQ(out, c.expected) << c.proposed << " + " << c.chosen;
  }
  char small[8];
  // "D:\x\LongApplication" cannot fit in 8 bytes, while "D:\x" does.
  JoinChosenFolder("C:\\LongApplication", true, "D:\\x", small, sizeof(small));
  EXPECT_STREQ(small, "D:\\x");  // no room for the name: the pick alone
}

/*
 * Checks ParseCommandLine, which returns whether the text after the program name holds a silent
 * switch and copies that text into the caller's buffer. Going by the cases, "-s" or "/S" in either
 * case counts when it stands as a switch, but "x-s", "/s=1", "/silent" and a switch inside quotes
 * do not.
 */
#include <gtest/gtest.h>

#include "shell/command_line.h"

TEST(CommandLine, SilentSwitchAndTail) {
  struct Case { const char* line; bool silent; const char* tail; };
  // The tail begins right after the program name. A quoted name ends at its closing quote, and an
  // unquoted one ends at the first blank, so "C:\My Files\setup.exe" leaves " Files\setup.exe". An
  // unclosed quote, or nothing but blanks, leaves an empty tail.
  const Case cases[] = {
      {"setup.exe -s", true, " -s"},
      {"\"C:\\My Files\\setup.exe\" /S", true, " /S"},
      {"setup.exe x-s", false, " x-s"},
      {"setup.exe /s=1", false, " /s=1"},
      {"setup.exe \"a /s b\"", false, " \"a /s b\""},
      {"setup.exe /silent", false, " /silent"},
      {"setup.exe a/s", true, " a/s"},
      {"setup.exe/s", true, "/s"},
      {"setup.exe -S more", true, " -S more"},
      {"setup.exe    ", false, ""},
      {"setup.exe", false, ""},
      {"\"setup.exe", false, ""},
      {"C:\\My Files\\setup.exe", false, " Files\\setup.exe"},  // unquoted path with a blank
      {"\"setup.exe\"", false, ""},
  };
  for (const Case& c : cases) {
    // 1024 bytes is far more than any line in the cases, so no tail is cut.
    char tail[1024];
    EXPECT_EQ(ParseCommandLine(c.line, tail), c.silent) << c.line;
    EXPECT_STREQ(tail, c.tail) << c.line;
  }
}

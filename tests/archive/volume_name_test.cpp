/*
 * Checks the two volume-name rules through tables. AdvanceVolumeName rewrites a name in place into
 * the next volume's name under either numbering scheme. FirstVolumeName turns a single archive
 * name into the first name of a numbered set.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_writer.h"
#include "archive/volume.h"

TEST(VolumeNames, AdvanceTable) {
  struct Case { const char* in; bool oldScheme; const char* out; } cases[] = {
      {"setup.exe", true, "setup.k00"},       {"setup.k00", true, "setup.k01"},
      {"a.k99", true, "a.l00"},               {"data", true, "data.k00"},
      {"data", false, "eata.kiv"},            {"name.part1.kiv", false, "name.part2.kiv"},
      {"name.part09.kiv", false, "name.part10.kiv"}, {"name.part99.kiv", false, "name.part100.kiv"},
      {"name.part9.kiv", false, "name.part10.kiv"},  {"vol99.kiv", false, "vol100.kiv"},
      {"dir.2/x.part3.exe", false, "dir.2/x.part4.kiv"}, {"arc.SFX", true, "arc.k00"},
      {"a.k09", true, "a.k10"},
  };
  for (const Case& c : cases) {
    // The name is rewritten in place with no size passed, and a number may gain a digit (part99
    // becomes part100), so the buffer is kept well above the longest case.
    char name[64];
    strcpy(name, c.in);
    AdvanceVolumeName(name, c.oldScheme);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST(VolumeNames, FirstVolumeOfNumberedSet) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"arc.kiv", "arc.part1.kiv"}, {"/tmp/x.y/setup.exe", "/tmp/x.y/setup.part1.exe"},
      {"noext", "noext.part1.kiv"}, {"a.part3.kiv", "a.part3.kiv"},
  };
  for (const Case& c : cases) {
    char name[128];
    strcpy(name, c.in);
    FirstVolumeName(name, sizeof(name));
    EXPECT_STREQ(name, c.out);
  }
}

/*
 * Checks two extraction helpers against tables of expected results. LinkStaysInside decides
 * whether a link's target, read from the folder of the link's own path, stays at or below the top
 * of the destination. MatchesMasks counts how many masks match a name and adds each match to a
 * per-mask counter array that the caller supplies.
 */
#include "extract/unix_entries.h"

#include <gtest/gtest.h>

#include "base/extract_options.h"
#include "extract/name_masks.h"

namespace {

struct LinkCase {
  const char* linkPath;
  const char* target;
  bool inside;
};

TEST(LinkStaysInside, RelativeTargetsThatNeverClimbAboveTheTop) {
  // Depth example: "a/b/link" sits two levels down, so "../../x" climbs back to the top and names
  // x there, while one more ".." leaves it. Absolute, empty and drive targets are refused
  // outright.
  const LinkCase cases[] = {
      {"link", "file", true},
      {"link", ".", true},
      {"link", "..", false},
      {"link", "../x", false},
      {"a/link", "..", true},
      {"a/link", "../..", false},
      {"a/b/link", "../../x", true},
      {"a/b/link", "../../../x", false},
      {"a/link", "b/../../x", true},
      {"a/link", "b/../../../x", false},
      {"a/link", "./.././..", false},       // "." does not count as a level
      {"./link", "..", false},             // nor in the link's own path
      {"a/./link", "../..", false},
      {"a//b/link", "../../x", true},      // doubled separators are one
      {"link", "/etc/passwd", false},      // absolute
      {"link", "", false},
      {"a\\link", "..", true},             // stored separators
      {"link", "C:\\x", false},            // a drive
      {"link", "x/y/../../..", false},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(LinkStaysInside(c.linkPath, c.target), c.inside) << c.linkPath << " -> " << c.target;
  }
}

TEST(MatchesMasks, CountsEveryMaskThatMatches) {
  ExtractOptions options;
  options.fileMasks.Add("*");
  options.fileMasks.Add("odd\\run.sh");
  options.fileMasks.Add("nothing");
  // The array holds one counter per mask, in the order Add was called, so it needs at least as
  // many entries as there are masks.
  int32_t hits[3] = {};
  options.maskHits = hits;
  bool exact = false;
  EXPECT_EQ(MatchesMasks(options, "odd\\run.sh", nullptr, &exact), 1);
  EXPECT_FALSE(exact);  // the first mask that matches decides
  EXPECT_EQ(MatchesMasks(options, "odd\\other", nullptr, &exact), 1);
  // The "*" mask matched both names and "odd\\run.sh" matched only the first, so the counts 2, 1
  // and 0 show that every matching mask is counted.
  EXPECT_EQ(hits[0], 2);
  EXPECT_EQ(hits[1], 1);
  EXPECT_EQ(hits[2], 0);
}

}  // namespace

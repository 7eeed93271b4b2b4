/*
 * Checks the rules that decide which archive names an extraction takes. MatchWildcard compares one
 * mask with one name. MatchMask adds folder parts, both slash kinds and the refusal of temporary
 * names. MatchesMasks applies the list in ExtractOptions.fileMasks under its masksMatchCase
 * setting. It returns the 1-based position of the first mask that matches, or 0, and reports
 * through its last argument whether that mask had no wildcards. The NameList tests cover narrow
 * names paired with optional wide forms, a cursor that ToStart rewinds, truncating copies and
 * growth, and a last test checks what ExtractOptions::Reset restores.
 */
#include "extract/name_masks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/extract_options.h"

namespace {

// One table row: a mask, a name and whether the two are expected to match.
struct WildCase {
  const char* mask;
  const char* name;
  bool match;
};

// Where names have a case (Unix) a mask must have it too; on Windows it need not.
struct CaseRow {
  const char* mask;
  const char* name;
  bool withCase;     // the Unix rule
  bool withoutCase;  // the Windows rule
};

// The "*." and "abc." rows show that a trailing dot in a mask also matches a name with no
// extension, so "readme" matches and "a.b" does not. An empty mask matches only an empty name, and
// "x*" needs at least its literal "x".
TEST(MatchWildcard, Rules) {
  const WildCase cases[] = {
      {"*", "anything", true},         {"*", "", true},
      {"*.*", "noext", true},          {"*.", "readme", true},
      {"*.", "readme.", true},         {"*.", "a.b", false},
      {"*.txt", "a.b.txt", true},      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},   {"*.txt", "txt", false},
      {"a?c", "abc", true},            {"a?c", "ac", false},
      {"abc.", "abc", true},           {"abc", "abcd", false},
      {"a*z", "abcz", true},           {"a*z", "abczq", false},
      {"*b*", "abc", true},            {"x*", "", false},
      {"*.t?t", "a.b.txt", true},      {"READ*", "readme", true},
      {"*.txt", "a.b", false},         {"", "", true},
  };
  for (const WildCase& c : cases) {
    // With false as the third argument, case is ignored, which is why "*.txt" takes "a.TXT" and
    // "READ*" takes "readme".
    EXPECT_EQ(MatchWildcard(c.mask, c.name, false), c.match) << c.mask << " vs " << c.name;
  }
}

// A mask without wildcards that names a folder takes that folder and everything below it, but only
// up to a separator: "dir" skips "directory\\file". A literal folder part is a prefix of the
// name's folder, while wildcards in the folder force a whole-name match. Any last component
// starting with "__kiv_", in either case, is refused even by "*".
TEST(MatchMask, FoldersWildcardsAndTemporaryNames) {
  const WildCase cases[] = {
      {"*", "dir\\sub\\file.txt", true},
      {"*", "__KIV_setup.tmp", false},       // the system's temporary names
      {"*", "dir\\__kiv_x", false},
      {"*", "x__kiv_.txt", true},
      {"dir", "dir\\file", true},            // a mask naming a folder takes what is inside
      {"dir", "dir", true},
      {"dir", "directory\\file", false},
      {"dir\\", "dir\\file", true},          // equal to the name's folder part
      {"dir\\*.txt", "dir\\a.txt", true},
      {"dir\\*.txt", "dir\\sub\\a.txt", true},  // the folder part is a prefix
      {"dir\\*.txt", "other\\a.txt", false},
      {"d*\\a.txt", "dir\\a.txt", true},     // wildcards in the folder: whole-name match
      {"d*\\a.txt", "x\\a.txt", false},
      {"dir\\a.txt", "DIR\\A.TXT", true},
      {"dir\\a.txt", "dir\\sub\\a.txt", false},
      {"a.txt", "dir\\a.txt", false},
      {"*.txt", "dir/a.txt", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(MatchMask(c.mask, c.name, false), c.match) << c.mask << " vs " << c.name;
  }
}

// Each row is run twice. With case matching on, every letter must agree in both the folder and the
// file part. With it off, case is folded everywhere.
TEST(MatchMask, CaseCountsWhereNamesHaveOne) {
  const CaseRow rows[] = {
      {"cs\\a.txt", "cs\\A.txt", false, true}, {"cs\\a.txt", "cs\\a.txt", true, true},
      {"CS", "cs\\a.txt", false, true},         {"*.txt", "a.TXT", false, true},
      {"d*\\a.txt", "D\\a.txt", false, true},  {"cs\\", "CS\\a", false, true},
      {"READ*", "readme", false, true},          {"*.TXT", "x.TXT", true, true},
  };
  for (const CaseRow& r : rows) {
    EXPECT_EQ(MatchMask(r.mask, r.name, true), r.withCase) << r.mask << " vs " << r.name;
    EXPECT_EQ(MatchMask(r.mask, r.name, false), r.withoutCase) << r.mask << " vs " << r.name;
  }
  ExtractOptions options;
  options.fileMasks.Add("readme");
  bool exact = false;
  options.masksMatchCase = true;
  // With masksMatchCase set, "README" matches no mask and so gives 0. "readme" gives 1, and exact
  // becomes true because the mask has no wildcards.
  EXPECT_EQ(MatchesMasks(options, "README", nullptr, &exact), 0);
  EXPECT_EQ(MatchesMasks(options, "readme", nullptr, &exact), 1);
  EXPECT_TRUE(exact);
  options.masksMatchCase = false;
  EXPECT_EQ(MatchesMasks(options, "README", nullptr, &exact), 1);
  EXPECT_TRUE(exact);
}

// The masks are tried in the order they were added. "docs\\a.txt" stops at mask 1, which has a
// wildcard, so exact is false. "README" reaches "readme" at 2 because case is folded. "other"
// falls through to "*" at 3.
TEST(MatchesMasks, PositionExactnessAndLength) {
  ExtractOptions options;
  options.masksMatchCase = false;
  options.fileMasks.Add("docs\\*.txt");
  options.fileMasks.Add("readme");
  options.fileMasks.Add("*");
  bool exact = true;
  EXPECT_EQ(MatchesMasks(options, "docs\\a.txt", nullptr, &exact), 1);
  EXPECT_FALSE(exact);
  EXPECT_EQ(MatchesMasks(options, "README", nullptr, &exact), 2);
  EXPECT_TRUE(exact);
  EXPECT_EQ(MatchesMasks(options, "other", nullptr, &exact), 3);
  EXPECT_FALSE(exact);
  EXPECT_EQ(MatchesMasks(options, "__kiv_tmp", nullptr, &exact), 0);

  // 1023 characters still match, but a name of 1024 characters gives 0, even against "*".
  std::string longest(1023, 'a'), tooLong(1024, 'a');
  EXPECT_EQ(MatchesMasks(options, longest.c_str(), nullptr, &exact), 3);
  EXPECT_EQ(MatchesMasks(options, tooLong.c_str(), nullptr, &exact), 0);
  std::u16string wideTooLong(1024, u'a');
  // The wide form is checked against the same limit, so a short narrow name does not save a
  // 1024-character wide one.
  EXPECT_EQ(MatchesMasks(options, "a", wideTooLong.c_str(), &exact), 0);
}

// A missing or empty wide form is handed back as nullptr. The second pass shows that ToStart
// rewinds the cursor without changing the list.
TEST(NameList, WideFormsFollowTheirNames) {
  NameList list;
  list.Add("one");
  list.Add("two", u"TWO");
  list.Add("three", u"");  // an empty wide form counts as none
  EXPECT_EQ(list.Count(), 3);
  const char* name;
  const WChar* wide;
  for (int pass = 0; pass < 2; pass++) {
    list.ToStart();
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(wide, nullptr);
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "two");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"TWO");
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(wide, nullptr);
    EXPECT_FALSE(list.Next(&name, &wide));
  }
  char buffer[4];
  WChar wideBuffer[4];
  list.ToStart();
  list.Next(&name, &wide);
  // NextCopy continues from the cursor, which is left after "one". Its last argument is the buffer
  // size including the terminator, so "three" comes out as "thr", and a missing wide form yields
  // an empty wide string.
  ASSERT_TRUE(list.NextCopy(buffer, wideBuffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(std::u16string(wideBuffer), u"TWO");
  ASSERT_TRUE(list.NextCopy(buffer, wideBuffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "thr");  // cut to maxLength
  EXPECT_EQ(wideBuffer[0], 0);
  // After Clear, the count is 0 and a rewound cursor finds nothing.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.ToStart();
  EXPECT_FALSE(list.Next(&name, &wide));
}

// 2000 entries, with a wide form on every third, check that growing the storage keeps the order
// and keeps each wide form paired with its own name.
TEST(NameList, GrowsPastManyNames) {
  NameList list;
  for (int i = 0; i < 2000; i++) {
    std::string n = "name" + std::to_string(i);
    std::u16string w(n.begin(), n.end());
    list.Add(n.c_str(), i % 3 == 0 ? w.c_str() : nullptr);
  }
  list.ToStart();
  const char* name;
  const WChar* wide;
  for (int i = 0; i < 2000; i++) {
    ASSERT_TRUE(list.Next(&name, &wide));
    ASSERT_EQ(std::string(name), "name" + std::to_string(i));
    ASSERT_EQ(wide != nullptr, i % 3 == 0);
    if (wide) ASSERT_EQ(wide[0], u'n');
  }
}

// Reset empties the password and the masks, sets modificationTimeMode to 4 and creationTimeMode to
// 0, and leaves restoreSecurity off. TestOnly then depends only on the command being "T".
TEST(ExtractOptions, DefaultsAfterReset) {
  ExtractOptions options;
  strcpy(options.password, "secret");
  options.fileMasks.Add("*");
  options.modificationTimeMode = 0;
  options.Reset();
  EXPECT_EQ(options.password[0], 0);
  EXPECT_EQ(options.fileMasks.Count(), 0);
  EXPECT_EQ(options.modificationTimeMode, 4);
  EXPECT_EQ(options.creationTimeMode, 0);
  EXPECT_FALSE(options.restoreSecurity);
  EXPECT_FALSE(options.TestOnly());
  strcpy(options.command, "T");
  EXPECT_TRUE(options.TestOnly());
}

}  // namespace

/*
 * Tests path-name helpers that turn archived names into paths usable below a destination, and that
 * split, check and repair names. MakeSafePath strips drives, shares and leading parent components,
 * and then IsContainedPath and IsPlainName accept or refuse what remains. Narrow and wide forms
 * are expected to agree. Further tests cover name and extension parts, roots, version suffixes,
 * case-insensitive comparison, and double-byte code pages whose trail bytes must not be read as
 * separators.
 */
#include "fs/path_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each byte becomes one code unit in 0..255 through unsigned char, so the result matches a real
// conversion only for ASCII input, which is all these tables use.
std::u16string W(const char* s) {
  std::u16string out;
  for (; *s; s++) out.push_back(char16_t(static_cast<unsigned char>(*s)));
  return out;
}

struct SafeCase {
  const char* in;
  const char* safe;
};

// Archived paths and the part that is used below the destination.
const SafeCase kSafeCases[] = {
    {"a\\..\\b", "b"},
    {"..\\..\\x", "x"},
    {"..\\..\\windows\\x.dll", "windows\\x.dll"},
    {"a\\..\\..\\b", "b"},
    {"C:\\dir\\f", "dir\\f"},
    {"C:\\x", "x"},
    {"C:x", "x"},
    {"\\\\srv\\share\\d\\f", "d\\f"},
    {"\\\\server\\share\\x", "x"},
    {"\\\\?\\C:\\x", "x"},
    {"\\\\srv", "srv"},
    {"/x", "x"},
    {"\\\\\\x", "x"},
    {".\\x", "x"},
    {"...\\x", "x"},
    {".\\..\\", ""},
    {"..", ""},
    {"a\\..\\..", ""},
    {".profile", ".profile"},
    {"a\\..", "a\\.."},
    {"dir\\.hidden\\f", "dir\\.hidden\\f"},
    {"C:\\\\srv\\share\\x", "x"},
    {"C:..\\x", "x"},
};

// "a\\..\\b" gives "b", yet "a\\.." is kept as it is; IsContainedPath then refuses that kept form.
// "C:\\\\srv\\share\\x" loses both the drive and the share, leaving "x".
TEST(MakeSafePath, NarrowAndWideAgree) {
  for (const SafeCase& c : kSafeCases) {
    SCOPED_TRACE(c.in);
    EXPECT_STREQ(MakeSafePath(c.in), c.safe);
    char out[kMaxPath];
    // The two-argument form writes into out and returns text equal to the one-argument result.
    EXPECT_STREQ(MakeSafePath(c.in, out), c.safe);
    std::u16string wide = W(c.in);
    EXPECT_EQ(std::u16string(MakeSafePathW(wide.c_str())), W(c.safe));
  }
}

TEST(MakeSafePath, CopiesInPlaceAndBounded) {
  char path[kMaxPath] = "..\\..\\dir\\file";
  // Source and destination may be the same buffer; the safe part is moved to the start.
  MakeSafePath(path, path);
  EXPECT_STREQ(path, "dir\\file");

  std::string longName(3000, 'n');
  static char out[kMaxPath + 16];
  memset(out, 'X', sizeof(out));
  // A 3000-character name is cut to kMaxPath - 1 characters plus a terminator. The 'X' still at
  // out[kMaxPath] shows that nothing was written past the path buffer's size.
  MakeSafePath(longName.c_str(), out);
  EXPECT_EQ(strlen(out), kMaxPath - 1);
  EXPECT_EQ(out[kMaxPath], 'X');
}

struct ContainedCase {
  const char* path;
  bool contained;
};

TEST(IsContainedPath, RefusesWhatLeavesOrNamesTheFolder) {
  // "a\\b\\.." ends at a, one level in, so it is accepted. "a\\.." ends at the destination itself
  // and is refused, as are empty, ".", rooted and drive paths. Doubled separators count as one.
  const ContainedCase cases[] = {
      {"a", true},          {"a\\b", true},      {"a/b/c", true},    {".profile", true},
      {"a\\b\\..", true},   {"a\\.\\b", true},   {"", false},        {"..", false},
      {".", false},         {"a\\..", false},    {"a\\..\\..\\b", false}, {"\\x", false},
      {"/x", false},        {"C:x", false},      {"a\\\\b", true},   {"a\\.", true},
  };
  for (const ContainedCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsContainedPath(c.path), c.contained);
    EXPECT_EQ(IsContainedPathW(W(c.path).c_str()), c.contained);
  }
}

// A name typed for a file (the Rename answer) names a file in the same folder, nothing else.
TEST(IsPlainName, OnlyANameInTheSameFolder) {
  const ContainedCase cases[] = {
      {"a.txt", true},     {".profile", true},  {"a b", true},      {"", false},
      {".", false},        {"..", false},       {"a/b", false},     {"a\\b", false},
      {"../x", false},     {"/x", false},       {"x/", false},      {"..\\x", false},
  };
  for (const ContainedCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Here the second argument does not change the outcome; it matters only for the cases below.
    EXPECT_EQ(IsPlainName(c.path, false), c.contained);
    EXPECT_EQ(IsPlainName(c.path, true), c.contained);
  }
  // With Windows rules on, a colon for a stream or a drive is refused, and so is a name of dots
  // that would be shortened to nothing.
  EXPECT_FALSE(IsPlainName("a:b", true));   // a stream
  EXPECT_FALSE(IsPlainName("C:x", true));   // a drive
  EXPECT_FALSE(IsPlainName("...", true));   // shortened to nothing
}

TEST(IsContainedPath, WindowsRulesRefuseComponentsTheSystemWouldShorten) {
  // Each refused component is made only of dots and blanks. With Windows rules off these
  // components count as ordinary names. Components with other characters, such as "a." or "c d",
  // pass even under Windows rules.
  for (const char* path : {"...", "a\\. .\\b", "a\\ \\b", ". .", "x\\.. "}) {
    EXPECT_FALSE(IsContainedPath(path, true)) << path;
    EXPECT_FALSE(IsContainedPathW(W(path).c_str(), true)) << path;
    EXPECT_TRUE(IsContainedPath(path, false)) << path;  // ordinary names elsewhere
  }
  EXPECT_TRUE(IsContainedPath("a.\\.b\\c d", true));
}

// Whatever an archive names, the safe, contained form never leaves the destination.
TEST(IsContainedPath, HostileNamesEndInsideOrAreRefused) {
  // huge is longer than kMaxPath, and deep climbs 300 levels before naming x.
  std::string huge = "a\\" + std::string(1100, 'b');
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "..\\";
  deep += "x";
  const char* names[] = {"..\\..\\x", "C:\\x", "\\\\srv\\share\\x", "/x", "a\\..\\..\\b",
                         "..", "\\", "...", "a/../../b", "/../../etc/passwd", "./../x",
                         "..\\", "C:", "\\\\", huge.c_str(), deep.c_str()};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    char safe[kMaxPath];
    // Each name passes through MakeSafePath, ToSystemSeparators and IsContainedPath in turn, and
    // only names the last step accepts are walked below.
    MakeSafePath(name, safe);
    ToSystemSeparators(safe);
    if (!IsContainedPath(safe)) continue;  // refused
    // Resolve the components: never at or above the destination.
    int depth = 0;
    std::string path = safe;
    size_t pos = 0;
    // ".." lowers the depth, while "." and empty pieces from doubled separators leave it
    // unchanged. The depth must never go negative and must end at 1 or more, that is, strictly
    // below the destination. The <= visits the piece after the last separator, and end + 1 then
    // passes size, which ends the loop.
    while (pos <= path.size()) {
      size_t end = path.find_first_of("\\/", pos);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(pos, end - pos);
      if (part == "..") depth--;
      else if (!part.empty() && part != ".") depth++;
      EXPECT_GE(depth, 0);
      pos = end + 1;
    }
    EXPECT_GE(depth, 1);
    EXPECT_LT(strlen(safe), kMaxPath);
  }
}

TEST(PathParts, NamePartExtensionAndFolder) {
  EXPECT_STREQ(NamePart("C:file"), "file");
  EXPECT_STREQ(NamePart("file"), "file");
  // A trailing separator leaves an empty name part.
  EXPECT_STREQ(NamePart("dir\\"), "");
  EXPECT_STREQ(NamePart("a/b\\c"), "c");
  EXPECT_EQ(std::u16string(NamePartW(u"C:f")), u"f");

  const char* cases[][2] = {{"C:\\dir\\file", "C:\\dir"}, {"C:\\file", "C:\\"},
                            {"dir\\file", "dir"},         {"file", ""},
                            {"C:file", "C:"},             {"\\file", ""}};
  // The last component and its separator are cut. The separator of a drive root stays, and so does
  // the drive of a drive-relative path, while "\\file" becomes empty.
  for (auto& c : cases) {
    char path[kMaxPath];
    strcpy(path, c[0]);
    RemoveNameComponent(path);
    EXPECT_STREQ(path, c[1]) << c[0];
  }

  char folder[8];
  // The folder part is 7 characters, so with its terminator it fills the 8-byte buffer exactly.
  CopyPathPart("dir\\sub\\file", folder, sizeof(folder));
  EXPECT_STREQ(folder, "dir\\sub");  // cut to the buffer
  CopyPathPart("file", folder, sizeof(folder));
  EXPECT_STREQ(folder, "");

  // Only the last component is searched, so the dot in "dir.d" never counts. The result runs from
  // the last dot, or is null when there is no dot. HasExtension ignores case and needs a dot, so a
  // bare "kiv" fails.
  EXPECT_STREQ(GetExtension("dir.d\\name.tar.kiv"), ".kiv");
  EXPECT_EQ(GetExtension("dir.d\\name"), nullptr);
  EXPECT_TRUE(HasExtension("setup.KIV", "kiv"));
  EXPECT_FALSE(HasExtension("setup.dat", "kiv"));
  EXPECT_FALSE(HasExtension("kiv", "kiv"));
  EXPECT_STREQ(LastCharOf("abc"), "c");
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  // When a wide name is given, only the wide name is checked for wildcards.
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // the wide name decides when given
  EXPECT_TRUE(HasWildcards("plain", u"a?"));
}

TEST(FileNames, ValidityAndRepair) {
  // The drive colon is accepted, but a colon in a later component is refused, as are empty names,
  // control characters and the listed wildcard and redirection characters.
  EXPECT_FALSE(IsValidFileName("C:\\dir\\a:b"));
  EXPECT_TRUE(IsValidFileName("C:\\dir\\ab"));
  EXPECT_FALSE(IsValidFileName(""));
  EXPECT_FALSE(IsValidFileName("a\x01"));
  for (const char* bad : {"a?", "a*", "a<", "a>", "a|", "a\""}) EXPECT_FALSE(IsValidFileName(bad)) << bad;

  char strict[] = "a?b<c";
  // Strict repair replaces both '?' and '<' with '_', while loose repair leaves '<'. The drive
  // colon survives, and the other colon, the control byte and '|' each become '_'.
  MakeValidFileName(strict, true);
  EXPECT_STREQ(strict, "a_b_c");
  char loose[] = "a?b<c";
  MakeValidFileName(loose, false);
  EXPECT_STREQ(loose, "a_b<c");
  char colons[] = "C:\\a:b\x02|";
  MakeValidFileName(colons, true);
  EXPECT_STREQ(colons, "C:\\a_b__");
}

TEST(PathRoots, DriveAndShare) {
  char root[64];
  // The root keeps its trailing separator when the path goes on; a bare "\\\\srv\\share" comes
  // back without one. A server without a share, or a relative path, gives an empty root.
  PathRootOf("c:\\dir\\f", root, sizeof(root));
  EXPECT_STREQ(root, "c:\\");
  PathRootOf("\\\\srv\\share\\dir\\f", root, sizeof(root));
  EXPECT_STREQ(root, "\\\\srv\\share\\");
  PathRootOf("\\\\srv\\share", root, sizeof(root));
  EXPECT_STREQ(root, "\\\\srv\\share");
  PathRootOf("\\\\srv", root, sizeof(root));
  EXPECT_STREQ(root, "");
  PathRootOf("dir\\f", root, sizeof(root));
  EXPECT_STREQ(root, "");
  EXPECT_TRUE(IsDriveLetterPath("q:"));
  EXPECT_FALSE(IsDriveLetterPath("1:"));

  char slashes[] = "a/b/c";
  ForwardToBackSlashes(slashes);
  EXPECT_STREQ(slashes, "a\\b\\c");
  char src[] = "x/y", small[3] = "zz";
  // Converting "x/y" needs 4 bytes but small has 3, so the result is an empty string, not a cut
  // one.
  ForwardToBackSlashes(src, small, sizeof(small));
  EXPECT_STREQ(small, "");
}

TEST(PathNames, VersionSuffix) {
  char name[32] = "file.txt;12";
  char16_t wide[32] = u"file.txt;12";
  // The number after ';' is returned. With the third argument true, the suffix is also removed
  // from both names. When the narrow name has no suffix, the wide one is read, and with neither
  // the result is 0.
  EXPECT_EQ(ParseVersionSuffix(name, wide, false), 12);
  EXPECT_STREQ(name, "file.txt;12");
  EXPECT_EQ(ParseVersionSuffix(name, wide, true), 12);
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(std::u16string(wide), u"file.txt");
  char plain[32] = "plain";
  char16_t wideOnly[32] = u"plain;7";
  EXPECT_EQ(ParseVersionSuffix(plain, wideOnly, false), 7);
  char none[8] = "x";
  EXPECT_EQ(ParseVersionSuffix(none, nullptr, true), 0);
}

TEST(PathNames, CaseInsensitiveCompare) {
  EXPECT_EQ(CompareNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_NE(CompareNoCase("a", "b"), 0);
  // Only the first 6 characters are compared, and they are "__KIV_" in both. At 476 the sixth
  // character is the terminator against '_', so the strings differ.
  EXPECT_EQ(CompareNoCaseN("__KIV_x", "__kiv_y", 6), 0);
  EXPECT_NE(CompareNoCaseN("__KIV", "__kiv_", 6), 0);
}

// A double-byte code page whose lead byte 0x81 may be followed by "\\" or "|".
TEST(PathNames, DoubleByteTrailBytesAreNoSeparators) {
  // The table is indexed by byte value. The byte after a lead byte belongs to the same character,
  // so in "\x81\\" the backslash is no separator.
  bool lead[256] = {};
  lead[0x81] = true;
  SetPathLeadBytes(lead);
  EXPECT_STREQ(NamePart("dir\\\x81\\name"), "\x81\\name");
  EXPECT_STREQ(NamePart("\x81\\"), "\x81\\");
  EXPECT_STREQ(NamePart("\x81:x"), "\x81:x");  // no drive
  EXPECT_TRUE(IsValidFileName("a\x81|b"));
  EXPECT_FALSE(IsValidFileName("a|\x81" "b"));  // the bar comes before the lead byte
  EXPECT_STREQ(MakeSafePath("\x81\\..\\x"), "\x81\\..\\x");  // "\x81\\.." is one component
  EXPECT_TRUE(IsContainedPath("\x81\\..\\x"));
  // The parent step is removed with the part it climbs over, and the trailing pair is kept because
  // it is a character, not a separator.
  EXPECT_STREQ(MakeSafePath("a\\..\\\x81\\"), "\x81\\");
  char path[] = "dir\\\x81\\";
  RemoveNameComponent(path);
  EXPECT_STREQ(path, "dir");
  EXPECT_STREQ(GetExtension("\x81.\\x"), nullptr);  // the dot is a trail byte
  // Passing null returns to single-byte reading, which the check after it confirms, so the setting
  // does not carry into other tests.
  SetPathLeadBytes(nullptr);
  EXPECT_STREQ(NamePart("\x81\\name"), "name");
}

#ifndef _WIN32
TEST(PathNames, SystemSeparatorsOnPosix) {
  char path[] = "a\\b\\c";
  ToSystemSeparators(path);
  EXPECT_STREQ(path, "a/b/c");
  char full[kMaxPath];
  // The relative name is resolved against the current folder into an absolute path.
  FullPathName("rel", full, sizeof(full));
  EXPECT_EQ(full[0], '/');
  EXPECT_STREQ(NamePart(full), "rel");
}
#endif

}  // namespace

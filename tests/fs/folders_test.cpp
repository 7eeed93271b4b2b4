/*
 * Exercises the file-system layer on real folders. It covers creating folder chains and single
 * folders, mapping attributes onto POSIX permission bits, looking up single files, scanning
 * folders by wildcard pattern, setting folder times, and restoring a file position when a scope
 * ends. Each fixture test works in its own folder from mkdtemp and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fs/file_attributes.h"
#include "fs/file_position_keeper.h"
#include "fs/file_search.h"
#include "fs/folders.h"
#include "sys/fileinfo.h"

namespace {

// Every test works in a fresh temporary folder.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable. root then
    // gets a trailing separator so that P can append relative names directly.
    char pattern[] = "/tmp/kiv_fs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    root += "/";
  }
  void TearDown() override {
    // Write permission is added recursively first so that rm can remove entries that are left
    // without it. The test fails if the shell command returns nonzero.
    std::string cmd = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string P(const char* rel) { return root + rel; }
  // The file is opened in binary mode and truncated if it exists. An ASSERT inside this void
  // helper returns only from the helper, not from the test.
  void Touch(const char* rel, const char* text = "x") {
    FILE* f = fopen(P(rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  // A missing path gives kInvalidAttributes, and IsDirectoryAttr is false for that value, so IsDir
  // is false for anything absent.
  bool IsDir(const char* rel) { return IsDirectoryAttr(GetFileAttr(P(rel).c_str(), nullptr)); }
  std::string root;
};

TEST_F(FolderTest, ChainCreatesEveryFolderAlongThePath) {
  // With the last argument true, the final component is taken as a file name and is not created,
  // so only a, a/b and a/b/c appear.
  CreateFolderChain(P("a/b/c/file.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsDir("a"));
  EXPECT_TRUE(IsDir("a/b"));
  EXPECT_TRUE(IsDir("a/b/c"));
  EXPECT_FALSE(FileExists(P("a/b/c/file.txt").c_str(), nullptr));

  CreateFolderChain(P("x/y/").c_str(), nullptr, false);  // a trailing separator: nothing more
  EXPECT_TRUE(IsDir("x/y"));
  CreateFolderChain(P("x/y/z").c_str(), nullptr, false);
  EXPECT_TRUE(IsDir("x/y/z"));

  // A wide path with a non-ASCII folder: the wide name decides.
  std::u16string wideName = u"";
  // Widening byte by byte works because the mkdtemp path is ASCII.
  for (char c : root) wideName.push_back(char16_t(c));
  wideName += u"w\u00e9/sub/f";
  CreateFolderChain("", wideName.c_str(), true);
  // The narrow check uses the UTF-8 form of the same name, so the folder was created from the wide
  // name and not from the empty narrow one.
  EXPECT_TRUE(IsDir("w\xc3\xa9/sub"));
}

TEST_F(FolderTest, CreateFolderResults) {
  // As the test reads them, the result codes are 0 for created, 1 for already there and 2 for a
  // missing parent. The third argument is an attribute set.
  EXPECT_EQ(CreateFolder(P("new").c_str(), nullptr, 0x10), 0);
  EXPECT_EQ(CreateFolder(P("new").c_str(), nullptr, 0x10), 1);         // exists
  EXPECT_EQ(CreateFolder(P("missing/new").c_str(), nullptr, 0x10), 2);  // path not found
}

TEST_F(FolderTest, AttributesMapReadOnlyAndFolders) {
  Touch("f");
  uint32_t a = GetFileAttr(P("f").c_str(), nullptr);
  EXPECT_EQ(a & (kAttrDirectory | kAttrReadOnly), 0u);
  ASSERT_TRUE(SetFileAttr(P("f").c_str(), nullptr, kAttrReadOnly | kAttrArchive));
  struct stat st;
  ASSERT_EQ(stat(P("f").c_str(), &st), 0);
  // Read-only is applied by clearing all three write bits of the mode, not only the owner's.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(GetFileAttr(P("f").c_str(), nullptr) & kAttrReadOnly);
  ASSERT_TRUE(ClearAttributes(P("f").c_str(), nullptr));
  EXPECT_FALSE(GetFileAttr(P("f").c_str(), nullptr) & kAttrReadOnly);

  // A read-only folder would refuse new files here: folders keep their permissions.
  ASSERT_EQ(CreateFolder(P("d").c_str(), nullptr, kAttrDirectory | kAttrReadOnly), 0);
  // Creating a file inside succeeds even though the folder was created with kAttrReadOnly.
  Touch("d/inside");
  EXPECT_EQ(GetFileAttr(P("nothing").c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));
  EXPECT_TRUE(DeleteFileByName(P("d/inside").c_str(), nullptr));
  EXPECT_FALSE(FileExists(P("d/inside").c_str(), nullptr));
}

TEST_F(FolderTest, LookUpAndScan) {
  Touch("one.txt", "12345");
  Touch("two.txt");
  Touch("three.dat");
  CreateFolder(P("sub").c_str(), nullptr, 0);

  FoundFileInfo info;
  // A wildcard pattern finds nothing here, because the lookup takes the name literally.
  EXPECT_FALSE(LookUpFile(P("*.txt").c_str(), nullptr, &info));
  ASSERT_TRUE(LookUpFile(P("one.txt").c_str(), nullptr, &info));
  // name holds the full path as it was given, so the scans below skip root.size() bytes to get the
  // bare entry name.
  EXPECT_EQ(std::string(info.name), P("one.txt"));
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.wideName[0], 0);  // plain ASCII path
  EXPECT_NE(info.modificationTime.year, 0);
  EXPECT_EQ(info.dosTime, EncodeDosTime(info.modificationTime));
  EXPECT_FALSE(LookUpFile(P("none.txt").c_str(), nullptr, &info));
  // A name that is merely absent does not set searchError.
  EXPECT_FALSE(info.searchError);

  DirectoryScanner scan;
  scan.SetPattern(P("*").c_str());
  std::set<std::string> names;
  while (scan.Next(&info)) names.insert(info.name + root.size());
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt", "three.dat", "sub"}));

  scan.SetPattern(P("*.txt").c_str());
  names.clear();
  while (scan.Next(&info)) names.insert(info.name + root.size());
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt"}));

  // An empty pattern and a pattern in a missing folder both end the scan at once, and searchError
  // stays false.
  scan.SetPattern("");
  EXPECT_FALSE(scan.Next(&info));
  scan.SetPattern(P("nofolder/*").c_str());
  EXPECT_FALSE(scan.Next(&info));
  EXPECT_FALSE(info.searchError);
}

TEST_F(FolderTest, DirectoryTimesApplyOnlySetRecords) {
  CreateFolder(P("d").c_str(), nullptr, 0);
  struct stat before;
  ASSERT_EQ(stat(P("d").c_str(), &before), 0);
  // A year of 0 marks a record as unset. Unset records and null pointers are skipped, so the
  // modification time stays as it was.
  TimeRecord absent;  // year 0
  SetDirectoryTimes(P("d").c_str(), &absent, nullptr, &absent);
  struct stat after;
  ASSERT_EQ(stat(P("d").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);

  TimeRecord t = DecodeDosTime(0x346F645C);  // 2006-03-15 12:34:56 local
  SetDirectoryTimes(P("d").c_str(), &t, nullptr, nullptr);
  FoundFileInfo info;
  ASSERT_TRUE(LookUpFile(P("d").c_str(), nullptr, &info));
  EXPECT_TRUE(info.isDirectory);
  // The value reads back exactly because its seconds are even, and the two-second DOS resolution
  // keeps even seconds.
  EXPECT_EQ(info.dosTime, 0x346F645Cu);
}

// Gives FilePositionKeeper a position, a close counter and a Seek that accepts only origin 0.
struct FakeFile {
  int64_t position = 0;
  uint32_t closeCalls = 0;
  int64_t Tell() { return position; }
  uint32_t CloseCalls() const { return closeCalls; }
  bool Seek(int64_t to, int origin) {
    if (origin != 0) return false;
    position = to;
    return true;
  }
};

// As the results show, the keeper seeks back on destruction only when the close count has not
// changed since construction, so the second block keeps position 7.
TEST(FilePositionKeeper, RestoresUnlessClosedMeanwhile) {
  FakeFile file;
  file.position = 40;
  {
    FilePositionKeeper<FakeFile> keep(file);
    file.position = 100;
  }
  EXPECT_EQ(file.position, 40);
  {
    FilePositionKeeper<FakeFile> keep(file);
    file.position = 7;
    file.closeCalls++;  // closed and reopened
  }
  EXPECT_EQ(file.position, 7);
}

}  // namespace

// Installer assembly: the prefix in front of the archive, the translation block in it, and the
// translator's template.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pack/dialog_texts.h"
#include "pack/installer.h"
#include "ui/message_table.h"

namespace {

// Copies the characters of s unchanged into a byte vector.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A module of "MZ" plus 20000 filler bytes. It is small enough to take a translation block, unlike
// the 600000-byte one in RefusedInputs.
std::vector<uint8_t> FakeModule() {
  std::string m = "MZ" + std::string(20000, '\x90');
  return Bytes(m);
}

// The marker that LoadInstaller writes between the prefix and the archive. RefusedInputs shows
// that a module already holding it is refused.
std::string ArchiveMarker() { return std::string("Ki") + "v!" + std::string("\x1a\x07\x00", 3); }

class InstallerTest : public ::testing::Test {
 protected:
  // The file is written into the build folder and removed in TearDown.
  std::string path = std::string(KIV_BINARY_DIR) + "/installer_test.exe";
  MessageSource texts;
  MessageTable table;
  // The table is installed into texts, so after a Load, texts.Text returns translated messages.
  // TearDown clears it again.
  void SetUp() override { table.Install(texts); }
  void TearDown() override {
    table.Clear();
    remove(path.c_str());
  }
  // Writes prefix + an archive marker and loads the module's translation from it.
  void LoadInstaller(const std::vector<uint8_t>& prefix) {
    // File layout: the prefix, then the marker, then the word "archive" in place of an archive
    // body.
    std::string bytes(prefix.begin(), prefix.end());
    bytes += ArchiveMarker() + "archive";
    std::ofstream(path, std::ios::binary) << bytes;
    table.Load(path.c_str());
  }
  std::string Dialog(const char* scope, const char* text) {
    char out[256];
    // Looks the text up under its dialog scope as a dialog kind; the 256-byte out buffer holds
    // every text these tests use.
    table.Localise(text, out, sizeof(out), scope, KindDialog);
    return out;
  }
};

TEST_F(InstallerTest, TranslationWithoutMarkerIsFoundByTheModule) {
  char cancelKey[9], errorKey[9];
  // '$' with a dialog scope keys a dialog text, and 's' with no scope keys a message. Each key
  // fits the nine-char buffer it is given.
  TranslationKey('$', "STARTDLG", "Cancel", cancelKey);
  TranslationKey('s', nullptr, "Error", errorKey);
  std::string translation = std::string(cancelKey) + "=\"Abbrechen\"\n" + errorKey + "=\"Fehler\"\n";
  std::vector<uint8_t> prefix;
  std::string error;
  ASSERT_TRUE(BuildInstallerPrefix(FakeModule(), Bytes(translation), &prefix, &error)) << error;
  EXPECT_EQ(prefix.back(), 0);  // the block ends before the archive
  LoadInstaller(prefix);
  EXPECT_EQ(Dialog("STARTDLG", "Cancel"), "Abbrechen");
  // The message keyed by "Error" is read back through id 126.
  EXPECT_STREQ(texts.Text(126).text, "Fehler");
}

TEST_F(InstallerTest, EditedTemplateRoundTrips) {
  std::string tmpl = TranslationTemplate();
  // Every entry of the untouched template translates a text to itself, escapes included.
  std::vector<uint8_t> prefix;
  std::string error;
  ASSERT_TRUE(BuildInstallerPrefix(FakeModule(), Bytes(tmpl), &prefix, &error)) << error;
  LoadInstaller(prefix);
  EXPECT_STREQ(texts.Text(104).text, "The file \"%s\" header is corrupt");
  EXPECT_STREQ(texts.Text(127).text, BuiltinMessageText(127));  // holds a line feed
  EXPECT_FALSE(table.rightToLeft);       // the RTL line is a remark
  int count = 0;
  const DialogText* texts = ModuleDialogTexts(&count);
  // Checks every dialog text the module lists, not a sample.
  for (int i = 0; i < count; i++) EXPECT_EQ(Dialog(texts[i].dialog, texts[i].text), texts[i].text);
  // A translator's edit of one entry.
  size_t at = tmpl.find("=\"Install\"");
  ASSERT_NE(at, std::string::npos);
  tmpl.replace(at, 10, "=\"Installieren\"");
  // The same prefix vector is rebuilt, and LoadInstaller overwrites the file, so only the edited
  // build is read.
  ASSERT_TRUE(BuildInstallerPrefix(FakeModule(), Bytes(tmpl), &prefix, &error)) << error;
  LoadInstaller(prefix);
  EXPECT_EQ(Dialog("STARTDLG", "Install"), "Installieren");
}

TEST_F(InstallerTest, RefusedInputs) {
  std::vector<uint8_t> prefix;
  std::string error;
  // Refusals in order: input that is not a program, a module with the marker placed at offset 100,
  // a translation holding a NUL byte, a 70000-byte translation, and a 600000-byte module given a
  // one-byte translation.
  EXPECT_FALSE(BuildInstallerPrefix(Bytes("not a program"), {}, &prefix, &error));
  std::vector<uint8_t> marked = FakeModule();
  std::string m = ArchiveMarker();
  marked.insert(marked.begin() + 100, m.begin(), m.end());
  EXPECT_FALSE(BuildInstallerPrefix(marked, {}, &prefix, &error));
  EXPECT_FALSE(BuildInstallerPrefix(FakeModule(), Bytes(std::string("a\0b", 3)), &prefix, &error));
  EXPECT_FALSE(BuildInstallerPrefix(FakeModule(), Bytes(std::string(70000, 'x')), &prefix, &error));
  std::vector<uint8_t> huge(600000, 0x90);
  huge[0] = 'M';
  huge[1] = 'Z';
  EXPECT_FALSE(BuildInstallerPrefix(huge, Bytes("x"), &prefix, &error));
  EXPECT_TRUE(BuildInstallerPrefix(huge, {}, &prefix, &error));  // without a block, any size
  // Without a block, nothing is appended: the prefix is exactly the module.
  EXPECT_EQ(prefix.size(), huge.size());
}

// The translator's list of dialog texts is the resource file's list.
TEST(DialogTexts, MatchTheResources) {
  // Reads the resource file itself: a line containing " DIALOGEX " opens a dialog named by its
  // first word, and "END" closes it.
  std::ifstream rc(std::string(KIV_SOURCE_DIR) + "/src/resources/sfx.rc");
  ASSERT_TRUE(rc.good());
  std::map<std::string, std::set<std::string>> fromRc;
  std::string line, dialog;
  while (std::getline(rc, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (line.find(" DIALOGEX ") != std::string::npos) {
      dialog = first;
      continue;
    }
    if (first == "END") {
      dialog.clear();
      continue;
    }
    size_t open = line.find('"');
    // Lines outside a dialog, lines without a quote, and FONT lines hold no dialog text.
    if (dialog.empty() || open == std::string::npos || first == "FONT") continue;
    std::string text;
    size_t i = open + 1;
    for (; i < line.size(); i++) {
      if (line[i] == '"') {
        // A doubled quote stands for one quote; a lone quote ends the text.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          text += '"';
          i++;
          continue;
        }
        break;
      }
      text += line[i];
    }
    // Empty texts and lines whose first word is "1" are left out.
    if (!text.empty() && first != "1") fromRc[dialog].insert(text);
  }
  std::map<std::string, std::set<std::string>> fromTable;
  int count = 0;
  const DialogText* texts = ModuleDialogTexts(&count);
  // Sets per dialog, so order and duplicates don't matter; only the same texts under the same
  // dialogs pass.
  for (int i = 0; i < count; i++) fromTable[texts[i].dialog].insert(texts[i].text);
  EXPECT_EQ(fromRc, fromTable);
}

// The module's string table and the built-in table hold the same texts under the same named
// ids, and the silent ids have no text in either.
TEST(MessageIds, StringTableMatchesTheBuiltInTable) {
  // Maps each "#define NAME number" in the header to its value. Lines whose third word is not a
  // number fail the extraction and are skipped.
  std::map<std::string, int> ids;
  std::ifstream header(std::string(KIV_SOURCE_DIR) + "/src/base/message_ids.h");
  ASSERT_TRUE(header.good());
  std::string line;
  while (std::getline(header, line)) {
    std::istringstream words(line);
    std::string define, name;
    int value = 0;
    if (words >> define >> name >> value && define == "#define") ids[name] = value;
  }
  std::ifstream rc(std::string(KIV_SOURCE_DIR) + "/src/resources/sfx.rc");
  ASSERT_TRUE(rc.good());
  std::map<int, std::string> fromRc;
  bool inTable = false;
  while (std::getline(rc, line)) {
    // Once STRINGTABLE is seen, the flag stays set, and only lines indented by two blanks count as
    // entries.
    if (line == "STRINGTABLE") inTable = true;
    if (!inTable || line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    // Every entry's name must be one of the header's defines.
    ASSERT_EQ(ids.count(name), 1u) << name;
    std::string text;
    for (size_t i = line.find('"') + 1; i < line.size(); i++) {
      if (line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')) break;
      // At a doubled quote the first one is skipped and the second is kept.
      if (line[i] == '"') i++;
      // A backslash-n pair in the resource text becomes a real line feed, as in the built-in
      // table.
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        text += '\n';
        i++;
        continue;
      }
      text += line[i];
    }
    fromRc[ids[name]] = text;
  }
  std::map<int, std::string> builtIn;
  int count = 0;
  const MessageEntry* entries = BuiltinMessages(&count);
  for (int i = 0; i < count; i++) builtIn[entries[i].id] = entries[i].text;
  // Map equality demands the same ids with the same texts in both directions.
  EXPECT_EQ(fromRc, builtIn);
  for (const auto& [name, value] : ids) {
    // Each MSG_SILENT_ id must be absent from the built-in table and read as an empty text.
    if (name.rfind("MSG_SILENT_", 0) == 0) {
      EXPECT_EQ(builtIn.count(value), 0u) << name;
      EXPECT_STREQ(MessageSource().Text(value).text, "") << name;
    }
  }
}

}  // namespace

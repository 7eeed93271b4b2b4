// What kiv sfx checks and changes for an installer's author: script warnings, texts converted to
// the users' code page, text blocks from files, and the program file's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/installer.h"
#include "pack/installer_resources.h"
#include "ui/message_table.h"
#include "pack/pe_resources.h"
#include "pack/script_check.h"
#include "pack/script_text.h"

namespace {

// Joins every warning as "line: text" so that a test can search one string for a fragment, or
// compare it with "" when no warnings are expected.
std::string AllWarnings(const std::string& script) {
  std::string out;
  for (const ScriptWarning& w : CheckScript(script)) out += std::to_string(w.line) + ": " + w.text + "\n";
  return out;
}

TEST(ScriptCheck, ProgramsAndShortcutTargetsThatTheInstallerWillNotFind) {
  // Payload names use backslashes and mixed case. The passing cases show that targets match
  // regardless of letter case and with '/' read as a separator.
  const std::vector<std::string> payload = {"App\\app.exe", "App\\Tools\\check tool.exe", "setup.exe",
                                            "uninstall.exe", "readme.txt"};
  struct Case {
    const char* script;
    const char* expected;  // a part of the warning, or "" for none
  };
  // A quoted program may hold blanks and ends at its closing quote, while an unquoted one ends at
  // the first blank or '/', so "setup.exe/s" names setup.exe. A missing ".exe" is tried, so
  // "uninstall" finds uninstall.exe. Bare system programs and paths starting with a drive or an
  // environment variable pass for Setup and Presetup. Shortcut targets must be in the payload, so
  // "app.exe" without its folder and "cmd" both warn.
  const Case cases[] = {
      {"Setup=setup.exe /first-run", ""},
      {"Setup=\"App\\Tools\\check tool.exe\" --verbose", ""},
      {"Setup=\"app/Tools/CHECK TOOL.EXE\"", ""},  // "/" and letter case as the system takes them
      {"Setup=setup.exe/s", ""},
      {"Setup=readme.txt", ""},
      {"Setup=cmd /c start readme.txt", ""},
      {"Setup=msiexec.exe /i x.msi", ""},
      {"Setup=%SystemRoot%\\notepad.exe readme.txt", ""},
      {"Setup=C:\\Tools\\x.exe", ""},
      {"Presetup=uninstall /quiet", ""},  // uninstall.exe
      {"Presetup=cmd /c del old.txt", ""},
      {"Shortcut=D,App\\app.exe,,Demo,Demo", ""},
      {"Shortcut=P,\"App\\Tools\\check tool.exe\" --safe,Demo,Check,Check", ""},
      {"Setup=App\\missing.exe", "line 1: the Setup program \"App\\missing.exe\" is neither in the payload"},
      {"Setup=\"config tool.exe\" /x", "the Setup program \"config tool.exe\" is neither"},
      {"Presetup=oldsetup /quiet", "the Presetup program \"oldsetup\" is neither in the payload nor a program of "
                                   "the system: the module skips the line"},
      {"Presetup=tools\\cmd /c x", "the Presetup program \"tools\\cmd\""},  // the system's is bare only
      {"Shortcut=D,app.exe,,Demo,Demo", "the shortcut's target \"app.exe\" is not in the payload"},
      {"Shortcut=D,cmd,,Demo,Demo", "the shortcut's target \"cmd\" is not in the payload"},
      {"Title=x\r\nSetup=missing.exe", "line 2: the Setup program"},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const ScriptWarning& w : CheckScriptTargets(c.script, payload))
      all += "line " + std::to_string(w.line) + ": " + w.text + "\n";
    // An empty expected string means no warning at all; otherwise the fragment must appear
    // somewhere in the joined text.
    if (c.expected[0] == 0)
      EXPECT_EQ(all, "") << c.script;
    else
      EXPECT_NE(all.find(c.expected), std::string::npos) << c.script << "\n" << all;
  }
}

TEST(ScriptCheck, WarnsWhereTheModuleReadsALineDifferently) {
  struct Case {
    const char* script;
    const char* expected;  // a part of the warnings, or "" for none at all
  };
  // Unknown commands get a close known name as a suggestion. Blanks before '=' or at the start of
  // a line are reported, and odd values are described by how the module reads them. Lines that
  // look like commands inside a text block are reported with the block's starting line. Delete
  // paths and Shortcut subfolders warn when they climb above their folder, while
  // "sub\\..\\old.log" stays inside. A quoted field may hold a comma, and leading blanks do not
  // hide a "..".
  const Case cases[] = {
      {"Title=Demo\r\nPath=.\\Sub\r\nSilent=1\r\nOverwrite=2\r\n; remark\r\n", ""},
      {"TempMode\nSetup=x.exe\nPresetup=y\nDelete=*.tmp\nShortcut=D,x.exe\nSavePath\n", ""},  // all carried out
      {"Titel=Demo\n", "1: unknown command \"Titel\" (did you mean Title?)"},
      {"; x\nOverwirte\n", "2: unknown command \"Overwirte\" (did you mean Overwrite?)"},
      {"Title =Demo\n", "1: \"Title =Demo\" has a blank before \"=\""},
      {" Title=Demo\n", "1: \" Title=Demo\" starts with a blank"},
      {"Silent=yes\n", "is read as Silent=2"},
      {"Silent=5\n", "acts like Silent=2 with the destination box left enabled"},
      {"Overwrite=all\n", "changes nothing"},
      {"ExtSign=x\n", "ExtSign is recognised and ignored"},
      {"Text\n{\nWelcome\nSilent=1\n}\nTitle=x\n", "4: \"Silent=1\" is text of the block that starts at line 1"},
      {"License=Terms\n{\nYou agree\n", "1: the text block that starts here has no closing"},
      {"Title=Gr\xC3\xBC\xC3\x9F" "e\n", "holds UTF-8 text"},
      {"Title=Gr\xFC\xDF" "e\n", "bytes above 127"},
      {"\xEF\xBB\xBFTitle=x\n", "byte order mark"},
      {"Note=remember this\n", "unknown command \"Note\""},
      // Actions that would leave their folder: the module refuses them.
      {"Delete=..\\outside\\v1.txt\n", "1: \"Delete=..\\outside\\v1.txt\" leads outside the destination"},
      {"Delete=..\\*\n", "leads outside the destination"},
      {"Delete=.\\..\\outside\\sub\n", "leads outside the destination"},
      {"Delete=C:\\Windows\\x\n", "leads outside the destination"},
      {"Delete=sub\\..\\old.log\nDelete=sub\\*.tmp\n", ""},
      {"Shortcut=D,x.exe,..\\..\\..\\x\n", "has the subfolder \"..\\..\\..\\x\", which leaves the special folder"},
      {"Shortcut=P,x.exe,\"a,b\\..\\..\",Name\n", "which leaves the special folder"},
      {"Shortcut=P,x.exe,My App\\Tools,Name\n", ""},
      {"Shortcut=P,x.exe,  ..\\..,Name\n", "which leaves the special folder"},
  };
  for (const Case& c : cases) {
    std::string warnings = AllWarnings(c.script);
    if (!*c.expected)
      EXPECT_EQ(warnings, "") << c.script;
    else
      EXPECT_NE(warnings.find(c.expected), std::string::npos) << c.script << " gave:\n" << warnings;
  }
  // A block's own lines that are no commands, and its closing brace, raise nothing.
  EXPECT_EQ(AllWarnings("Text\n{\nHello = world\n}\nTitle=x\n"), "");
}

TEST(ScriptCheck, CommandOfLineFollowsTheModulesReading) {
  // The command is the text before '=', or the whole line if there is none. It is matched without
  // case and returned in its canonical spelling. A blank before '=', a leading blank or extra
  // letters give "".
  EXPECT_EQ(ScriptCommandOfLine("title=x"), "Title");
  EXPECT_EQ(ScriptCommandOfLine("SETUP"), "Setup");
  EXPECT_EQ(ScriptCommandOfLine("Setup =x"), "");
  EXPECT_EQ(ScriptCommandOfLine(" Setup=x"), "");
  EXPECT_EQ(ScriptCommandOfLine("Setups=x"), "");
}

// kiv sfx --lang refuses a block whose entries would not be used for their placeholders: each
// such entry is named by its key; good entries, and entries the module has no text for, pass.
TEST(TranslationCheck, NamesEntriesWithOtherPlaceholders) {
  // Builds one entry line: the key that TranslationKey derives from kind, scope and source text,
  // then the translation in quotes, ended by CR LF. The 9-byte buffer leaves room for a terminator
  // after 8 key characters.
  auto entry = [](char kind, const char* scope, const char* source, const char* text) {
    char key[9];
    TranslationKey(kind, scope, source, key);
    return std::string(key) + "=\"" + text + "\"\r\n";
  };
  // "Extracting %s to %s" has a placeholder too many and "%n" does not match "Cannot open %s", so
  // there are two problems, in entry order. "Skip %s" and "Fehler" match their sources, and "no
  // such text" has no module text, so both pass.
  std::string block = TranslationBlockMarker() + "\r\n" +
                      entry('s', nullptr, "Extracting %s", "Extracting %s to %s") +
                      entry('s', nullptr, "Cannot open %s", "%n") + entry('s', nullptr, "Skipping %s", "Skip %s") +
                      entry('s', nullptr, "Error", "Fehler") + entry('s', nullptr, "no such text", "%n");
  std::vector<std::string> problems = TranslationPlaceholderProblems(std::vector<uint8_t>(block.begin(), block.end()));
  ASSERT_EQ(problems.size(), 2u);
  char key[9];
  TranslationKey('s', nullptr, "Extracting %s", key);
  // Each problem names the entry's key and its translated text.
  EXPECT_NE(problems[0].find(std::string("entry ") + key + " \"Extracting %s to %s\""), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("\"%n\" does not have the placeholders of \"Cannot open %s\""), std::string::npos)
      << problems[1];
  std::string good = TranslationBlockMarker() + "\r\n" + entry('s', nullptr, "Skipping %s", "Skip %s");
  EXPECT_TRUE(TranslationPlaceholderProblems(std::vector<uint8_t>(good.begin(), good.end())).empty());
}

TEST(ScriptText, ConvertsUtf8ToTheUsersCodePage) {
  std::string out, problem;
  // Each UTF-8 character becomes one byte of the target code page, and a leading byte order mark
  // produces no output.
  ASSERT_TRUE(Utf8ToCodePage("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 1252, &out, &problem));
  EXPECT_EQ(out, "Gr\xFC\xDF" "e \x80");  // the byte order mark is dropped
  ASSERT_TRUE(Utf8ToCodePage("\xD0\x9F\xD1\x80\xD0\xB8", 1251, &out, &problem));  // Cyrillic "Pri"
  EXPECT_EQ(out, "\xCF\xF0\xE8");
  EXPECT_FALSE(Utf8ToCodePage("line one\n\xD0\x9F", 1252, &out, &problem));  // no Cyrillic in 1252
  EXPECT_NE(problem.find("line 2"), std::string::npos) << problem;
  EXPECT_NE(problem.find("U+041F"), std::string::npos) << problem;
  EXPECT_FALSE(Utf8ToCodePage("\xC3", 1252, &out, &problem));  // cut UTF-8
  EXPECT_FALSE(Utf8ToCodePage("x", 437, &out, &problem));
  EXPECT_TRUE(IsUtf8Text("plain"));
  EXPECT_FALSE(IsUtf8Text("\xFC"));
  // IsUtf8Text accepts ASCII but rejects a lone high byte and overlong encodings.
  EXPECT_FALSE(IsUtf8Text("\xC0\x80"));  // an overlong form
}

TEST(ScriptText, TextFilesBecomeBlocksThatStayText) {
  // LF, CR LF and a lone CR all become CR LF.
  EXPECT_EQ(ToCrLf("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
  std::vector<int> guarded;
  // Trailing blanks and trailing empty lines are dropped. Lines that would read as a command or as
  // a brace get a leading blank, which ScriptCommandOfLine treats as no command. guarded receives
  // their 1-based line numbers 2, 3 and 4.
  std::string block = TextBlockFromFile("Terms   \nSetup=evil.exe\n}\n{x\nEnd\n\n\n", &guarded);
  EXPECT_EQ(block, "Terms\r\n Setup=evil.exe\r\n }\r\n {x\r\nEnd\r\n");
  EXPECT_EQ(guarded, (std::vector<int>{2, 3, 4}));
}

// ---- program resources ----------------------------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Values are written little-endian, low byte first.
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The last byte is widened to uint32_t so that shifting it by 24 does not go through a signed
  // int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A small PE32+ program: headers, an empty resource section and a relocation section after it.
constexpr size_t kOptional = 0x40 + 4 + 20;
std::vector<uint8_t> TinyProgram() {
  // The PE signature sits at 0x40, where offset 0x3C points, and the 20-byte file header follows
  // it, so the optional header starts at kOptional. The section table comes 240 bytes later. In
  // the file, the headers take 0x400 bytes, .rsrc holds 0x200 bytes from 0x400 and .reloc from
  // 0x600. In memory, the sections start at 0x1000 and 0x2000 and the image size is 0x3000. The
  // 16-byte resource size is an empty resource directory.
  std::vector<uint8_t> b(0x800, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  memcpy(&b[0x40], "PE\0\0", 4);
  Put16(b, 0x44, 0x8664);
  Put16(b, 0x46, 2);    // sections
  Put16(b, 0x54, 240);  // optional header size
  Put16(b, kOptional, 0x20B);
  Put32(b, kOptional + 32, 0x1000);  // section alignment
  Put32(b, kOptional + 36, 0x200);   // file alignment
  Put32(b, kOptional + 56, 0x3000);  // image size
  Put32(b, kOptional + 60, 0x400);   // header size
  // The optional header declares 16 data directory entries, of 8 bytes each, starting at offset
  // 112.
  Put32(b, kOptional + 108, 16);
  Put32(b, kOptional + 112 + 2 * 8, 0x1000);  // resources
  Put32(b, kOptional + 112 + 2 * 8 + 4, 16);
  Put32(b, kOptional + 112 + 5 * 8, 0x2000);  // relocations
  Put32(b, kOptional + 112 + 5 * 8 + 4, 12);
  size_t table = kOptional + 240;
  memcpy(&b[table], ".rsrc", 5);
  Put32(b, table + 8, 16);
  Put32(b, table + 12, 0x1000);
  Put32(b, table + 16, 0x200);
  Put32(b, table + 20, 0x400);
  memcpy(&b[table + 40], ".reloc", 6);
  Put32(b, table + 48, 12);
  Put32(b, table + 52, 0x2000);
  Put32(b, table + 56, 0x200);
  Put32(b, table + 60, 0x600);
  // These bytes are copied as they are, so a test can later find them unchanged at their new
  // place.
  const uint8_t relocations[12] = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x10, 0xA0, 0x20, 0xA0};
  memcpy(&b[0x600], relocations, sizeof(relocations));
  return b;
}

Resource Make(uint16_t type, uint16_t id, const std::string& data, uint16_t language = 0x409) {
  Resource r;
  r.type = ResourceKey::Id(type);
  r.name = ResourceKey::Id(id);
  r.language = language;
  r.data.assign(data.begin(), data.end());
  return r;
}

const char kManifest[] =
    "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <description>x</description>\n</assembly>\n";

// Builds an .ico file in memory: a 6-byte header with the image count, then a 16-byte directory
// entry per image, then each image. Image i is 16 << i pixels square at 32 bits, so Icon(2) gives
// 16 and 32. Each image is 40 bytes plus 4 per pixel, all filled with i + 1. The entry's offset is
// ico.size() before the image is appended, which is exactly where the image lands.
std::vector<uint8_t> Icon(int images) {
  std::vector<uint8_t> ico(6 + 16 * images, 0);
  Put16(ico, 2, 1);
  Put16(ico, 4, uint32_t(images));
  for (int i = 0; i < images; i++) {
    int size = 16 << i;
    std::vector<uint8_t> image(40 + size * size * 4, uint8_t(i + 1));
    size_t e = 6 + size_t(i) * 16;
    ico[e] = uint8_t(size);
    ico[e + 1] = uint8_t(size);
    Put16(ico, e + 4, 1);
    Put16(ico, e + 6, 32);
    Put32(ico, e + 8, uint32_t(image.size()));
    Put32(ico, e + 12, uint32_t(ico.size()));
    ico.insert(ico.end(), image.begin(), image.end());
  }
  return ico;
}

class ProgramResources : public ::testing::Test {
 protected:
  // Each test starts from TinyProgram with four resources written in: a manifest, a 300-byte icon
  // image, group icon 100, and type 5 under the string name STARTDLG. This gives the tests both
  // numbered and named entries. The empty section must first read back with no items.
  void SetUp() override {
    image = TinyProgram();
    PeResources resources;
    std::string error;
    ASSERT_TRUE(resources.Read(image, &error)) << error;
    EXPECT_TRUE(resources.items.empty());
    resources.Set(Make(RtManifest, 1, kManifest));
    resources.Set(Make(RtIcon, 1, std::string(300, 'a')));
    std::string group("\0\0\1\0\1\0", 6);
    group += std::string("\x10\x10\0\0\1\0\x20\0", 8) + std::string("\x2c\x01\0\0", 4) + std::string("\1\0", 2);
    resources.Set(Make(RtGroupIcon, 100, group));
    Resource named = Make(5, 0, "dialog bytes");
    // Setting name.name gives the entry a string name, and Find at 865 looks it up by a key with
    // only that string set.
    named.name.name = u"STARTDLG";
    resources.Set(named);
    ASSERT_TRUE(resources.Write(&image, &error)) << error;
  }
  std::vector<uint8_t> image;
};

TEST_F(ProgramResources, WrittenResourcesReadBackAndTheRelocationsMoveBehind) {
  PeResources back;
  std::string error;
  ASSERT_TRUE(back.Read(image, &error)) << error;
  // All four resources written in SetUp come back.
  ASSERT_EQ(back.items.size(), 4u);
  Resource named;
  named.name.name = u"STARTDLG";
  const Resource* dialog = back.Find(ResourceKey::Id(5), named.name);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::string(dialog->data.begin(), dialog->data.end()), "dialog bytes");
  EXPECT_EQ(back.Find(ResourceKey::Id(RtIcon), ResourceKey::Id(1))->data.size(), 300u);
  // The relocations follow the grown resource section, unchanged, and the directory points there.
  size_t table = kOptional + 240;
  uint32_t resourceSize = Get32(image, table + 8);
  uint32_t relocationRva = Get32(image, table + 52);
  // The relocations start at 0x1000 plus the resource size rounded up to the 0x1000 section
  // alignment; a size of 0x1234, for example, gives 0x1000 + 0x2000 = 0x3000. Data directory entry
  // 5 must point to the same place, and the image size must end one alignment unit after it.
  EXPECT_EQ(relocationRva, 0x1000 + ((resourceSize + 0xFFF) & ~0xFFFu));
  EXPECT_EQ(Get32(image, kOptional + 112 + 5 * 8), relocationRva);
  uint32_t relocationAt = Get32(image, table + 60);
  // Two bytes of the block are compared with what TinyProgram wrote, which shows the block moved
  // without change.
  EXPECT_EQ(image[relocationAt + 4], 12);
  EXPECT_EQ(image[relocationAt + 9], 0xA0);
  EXPECT_EQ(Get32(image, kOptional + 56), relocationRva + 0x1000);  // the image size
  // The file ends right after the relocations' 0x200 raw bytes, a whole file-alignment unit.
  EXPECT_EQ(image.size(), relocationAt + 0x200u);
}

TEST_F(ProgramResources, IconVersionAndExecutionLevelAreReplacedAndReadBack) {
  InstallerResourceOptions options;
  options.icon = Icon(2);
  options.versionStrings = {{"ProductName", "Demo \xC3\x9C"}, {"ProductVersion", "2.5.1"}, {"CompanyName", "Zolvex"}};
  options.executionLevel = "requireAdministrator";
  std::string error;
  ASSERT_TRUE(ApplyInstallerResources(&image, options, &error)) << error;
  InstallerResourceReport report;
  ASSERT_TRUE(ReadInstallerResources(image, &report, &error)) << error;
  EXPECT_EQ(report.iconSizes, (std::vector<std::pair<int, int>>{{16, 16}, {32, 32}}));
  EXPECT_EQ(report.iconBits, 32);
  EXPECT_EQ(report.fileVersion, "2.5.1.0");
  EXPECT_EQ(report.productVersion, "2.5.1.0");
  std::string strings;
  for (auto& s : report.versionStrings) strings += s.first + "=" + s.second + ";";
  EXPECT_EQ(strings, "ProductName=Demo \xC3\x9C;ProductVersion=2.5.1;CompanyName=Zolvex;FileVersion=2.5.1;");
  EXPECT_EQ(report.executionLevel, "requireAdministrator");
  // The old icon image went with its group; the new images are there.
  PeResources resources;
  ASSERT_TRUE(resources.Read(image, &error));
  int icons = 0;
  for (const Resource& r : resources.items) icons += r.type == ResourceKey::Id(RtIcon) ? 1 : 0;
  EXPECT_EQ(icons, 2);
  // A second change of the level edits the same manifest entry.
  options = InstallerResourceOptions();
  options.executionLevel = "asInvoker";
  ASSERT_TRUE(ApplyInstallerResources(&image, options, &error)) << error;
  ASSERT_TRUE(ReadInstallerResources(image, &report, &error));
  EXPECT_EQ(report.executionLevel, "asInvoker");
}

TEST_F(ProgramResources, DamagedInputIsRefusedWithAReason) {
  std::string error;
  InstallerResourceOptions options;
  // The header's type word is not that of an icon file, and the error mentions ".ico".
  options.icon = {0, 0, 2, 0, 1, 0};  // a cursor file, not an icon
  EXPECT_FALSE(ApplyInstallerResources(&image, options, &error));
  EXPECT_NE(error.find(".ico"), std::string::npos);
  options.icon = Icon(1);
  // The first directory entry's size field is set to 2^30, so the image runs far past the end of
  // the file.
  Put32(options.icon, 6 + 8, 1 << 30);  // an image beyond the file
  EXPECT_FALSE(ApplyInstallerResources(&image, options, &error));
  std::vector<uint8_t> withData = image;
  // A single byte after the last section is enough for a refusal.
  withData.push_back(1);  // something behind the sections: an installer, not a module
  options.icon = Icon(1);
  EXPECT_FALSE(ApplyInstallerResources(&withData, options, &error));
  // Every single damaged byte of the resource section reads or fails cleanly.
  size_t table = kOptional + 240;
  uint32_t at = Get32(image, table + 20), size = Get32(image, table + 8);
  // Each byte of the resource section is flipped in turn. The return values are ignored; every
  // call only has to return.
  for (uint32_t i = 0; i < size; i++) {
    std::vector<uint8_t> damaged = image;
    damaged[at + i] ^= 0xFF;
    PeResources resources;
    resources.Read(damaged, &error);
    InstallerResourceReport report;
    ReadInstallerResources(damaged, &report, &error);
  }
  PeResources resources;
  // Cut to 0x100 bytes, the file ends before the section table at kOptional + 240 (0x148), so Read
  // fails.
  EXPECT_FALSE(resources.Read(std::vector<uint8_t>(image.begin(), image.begin() + 0x100), &error));
}

TEST(InstallerResourceNames, AreMatchedWithoutRegardToCase) {
  // Names are matched whole and without case, and a partial or abbreviated name gives "".
  EXPECT_EQ(CanonicalVersionKey("productname"), "ProductName");
  EXPECT_EQ(CanonicalVersionKey("Product"), "");
  EXPECT_EQ(CanonicalExecutionLevel("REQUIREADMINISTRATOR"), "requireAdministrator");
  EXPECT_EQ(CanonicalExecutionLevel("admin"), "");
}

}  // namespace

// The translation block: finding it in the module file, its escapes, keys and lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crypt/crc32.h"
#include "base/run_context.h"
#include "ui/message_table.h"

namespace {

// Fills eight hex digits and a terminator, hence the 9-byte buffer.
std::string Key(char kind, const char* scope, const char* source) {
  char key[9];
  TranslationKey(kind, scope, source, key);
  return key;
}

// The marker is 13 characters long, which the boundary offsets below rely on.
std::string Marker() { return std::string("***") + "messages" + "**"; }
// The three-argument string constructor keeps the NUL byte inside the signature.
std::string ArchiveMarker() { return std::string("Ki") + "v!" + std::string("\x1a\x07\x00", 3); }

class MessageTableTest : public ::testing::Test {
 protected:
  std::string path = std::string(KIV_BINARY_DIR) + "/message_table_test.bin";
  MessageSource texts;
  MessageTable table;
  // Lookups through texts see the table's translations only after Install, and TearDown clears the
  // table again before removing the file.
  void SetUp() override { table.Install(texts); }
  void TearDown() override {
    table.Clear();
    remove(path.c_str());
  }
  void WriteModule(const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string Message(int id) { return texts.Text(id).text; }
};

// The key is the lowercase hex CRC-32 of the kind, then the scope if given, then the text:
// "sError" is 6 bytes and "$STARTDLGCancel" is 15.
TEST_F(MessageTableTest, KeysAreCrcOfKindScopeAndText) {
  char expected[9];
  snprintf(expected, sizeof(expected), "%08x", Crc32Of("sError", 6));
  EXPECT_EQ(Key('s', nullptr, "Error"), expected);
  snprintf(expected, sizeof(expected), "%08x", Crc32Of("$STARTDLGCancel", 15));
  EXPECT_EQ(Key('$', "STARTDLG", "Cancel"), expected);
}

TEST_F(MessageTableTest, BlockFoundInModuleBeforeTheArchive) {
  std::string module(20000, '\x90');  // code bytes, crossing the 8192-byte read pieces
  module += Marker() + "* translation\r\n" + Key('s', nullptr, "Error") + "=\"Fehler\"\r\n" +
            Key('$', "STARTDLG", "Cancel") + "=\"Abbre\\\"chen\" trailing\r\n" + "\r\n\r\n" +
            Key('s', nullptr, "Close") + "=\"Tab\\there\\\\\"";
  // The NUL and the archive signature follow the block, so the search stops there.
  module += std::string(1, '\0') + ArchiveMarker() + "rest";
  WriteModule(module);
  table.Load(path.c_str());
  EXPECT_EQ(Message(126), "Fehler");
  EXPECT_EQ(Message(125), "Tab\there\\");
  // Id 127 has no entry and falls back to its built-in text.
  EXPECT_EQ(Message(127).substr(0, 6), "Errors");  // no entry: the built-in text
  char out[256];
  table.Localise("Cancel", out, sizeof(out), "STARTDLG", KindDialog);
  EXPECT_STREQ(out, "Abbre\"chen");
  // The scope is part of the key, so the same text under another dialog finds no entry and is
  // returned unchanged.
  table.Localise("Cancel", out, sizeof(out), "LICENSEDLG", KindDialog);
  EXPECT_STREQ(out, "Cancel");
  EXPECT_FALSE(table.rightToLeft);
}

TEST_F(MessageTableTest, MarkerAtPieceBoundaryIsFound) {
  // With the 13-character marker, 8192-13 ends it exactly on the first 8192-byte boundary, 8176
  // starts it 16 bytes before, and 16351 places it across the next 8176-byte step.
  for (size_t at : {size_t(8192 - 16), size_t(8192 - 13), size_t(8176 + 8176 - 1)}) {
    std::string module(at, 'x');
    module += Marker() + "\n" + Key('s', nullptr, "Error") + "=\"E\"\n";
    module += std::string(100, 'y');
    WriteModule(module);
    table.Load(path.c_str());
    EXPECT_EQ(Message(126), "E") << at;
  }
}

TEST_F(MessageTableTest, NoBlockCases) {
  const std::string entry = "\n" + Key('s', nullptr, "Error") + "=\"E\"\n";
  // A translation placed after the archive is not found.
  WriteModule(std::string(100, 'x') + ArchiveMarker() + Marker() + entry);
  table.Load(path.c_str());
  EXPECT_EQ(Message(126), "Error");
  // Beyond the 64 pieces searched.
  WriteModule(std::string(64 * 8176 + 100, 'x') + Marker() + entry);
  table.Load(path.c_str());
  EXPECT_EQ(Message(126), "Error");
  // A missing file.
  table.Load((path + ".missing").c_str());
  EXPECT_EQ(table.blockText(), nullptr);
}

TEST_F(MessageTableTest, RightToLeftEntryAndEmptyIds) {
  // An entry for the text "LTR" in scope "LTR" that translates to "RTL" turns rightToLeft on.
  std::string block = Marker() + "\n" + Key('$', "LTR", "LTR") + "=\"RTL\"\n";
  table.SetBlock(block.data(), block.size());
  EXPECT_TRUE(table.rightToLeft);
  // These ids have empty built-in texts.
  EXPECT_EQ(Message(516), "");
  EXPECT_EQ(Message(1137), "");
}

TEST_F(MessageTableTest, TextsAreTranslatedWhileABlockIsHeld) {
  EXPECT_STREQ(texts.Text(104).text, "The file \"%s\" header is corrupt");
  EXPECT_STREQ(texts.Text(516).text, "");
  char key[9];
  TranslationKey('s', nullptr, "Error", key);
  // The escaped quotes become plain quotes, and the text after the closing quote is dropped.
  std::string block = "**messages***\n" + std::string(key) + "=\"Fehler \\\"x\\\"\" trailing\n";
  table.SetBlock(block.data(), block.size());
  EXPECT_STREQ(texts.Text(126).text, "Fehler \"x\"");
  EXPECT_STREQ(texts.Text(125).text, "Close");
  // Clear brings back the built-in text.
  table.Clear();
  EXPECT_STREQ(texts.Text(126).text, "Error");
}

// A translation is the run's it is installed in: another run in the process keeps its texts.
TEST_F(MessageTableTest, ATranslationServesOnlyTheRunItIsInstalledIn) {
  char key[9];
  TranslationKey('s', nullptr, "Error", key);
  std::string block = "**messages***\n" + std::string(key) + "=\"Fehler\"\n";
  // Only german's messages get the table, so plain and the fixture's texts keep "Error".
  RunContext german, plain;
  MessageTable germanTable;
  germanTable.Install(german.messages);
  germanTable.SetBlock(block.data(), block.size());
  EXPECT_STREQ(german.Text(126).text, "Fehler");
  EXPECT_STREQ(plain.Text(126).text, "Error");
  EXPECT_STREQ(texts.Text(126).text, "Error");
}

// A text is the caller's: later texts do not change it.
TEST_F(MessageTableTest, TextsStayTheCallersAcrossLaterCalls) {
  // The first result is checked after 20 further lookups to show they leave it unchanged.
  MessageText first = texts.Text(126);
  for (int i = 0; i < 20; i++) texts.Text(100 + i);
  EXPECT_STREQ(first.text, "Error");
}

// A translation whose placeholders differ from its text's is never used: the text is a format,
// and a second "%s" (or "%n", "%x") would read arguments that are not there. Good entries stay.
TEST_F(MessageTableTest, TranslationsWithOtherPlaceholdersAreNotUsed) {
  struct Case {
    int id;
    const char* translation;
    bool used;
  };
  // Refused cases add a placeholder (%s, %n, %x), drop one, or use the positional %1$s. A literal
  // %% and a matching single %s are accepted.
  const Case cases[] = {
      {MSG_EXTRACTING, "Extracting %s to %s", false}, {MSG_CANNOT_OPEN, "%n%n%n%n", false},
      {MSG_CRC_FAILED, "CRC %x", false},              {MSG_ERROR, "Fehler %s", false},
      {MSG_WRONG_PASSWORD, "Falsches Kennwort", false}, {MSG_READ_ERROR, "Lesefehler %1$s", false},
      {MSG_CANNOT_CREATE, "Kann %s nicht anlegen (100%%)", true}, {MSG_SKIPPING, "Uberspringe %s", true},
  };
  std::string block = Marker() + "\r\n";
  // Keys come from each id's built-in text, so every translation targets its own id.
  for (const Case& c : cases) block += Key('s', nullptr, BuiltinMessageText(c.id)) + "=\"" + c.translation + "\"\r\n";
  table.SetBlock(block.data(), block.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.translation);
    std::string shown = Message(c.id);
    EXPECT_EQ(shown, c.used ? c.translation : BuiltinMessageText(c.id));
    char line[600];
    // Every shown text is formatted with one string argument, so neither an accepted translation
    // nor a fallback may ask for more.
    snprintf(line, sizeof(line), shown.c_str(), "name");  // what the module does with it
  }
}

}  // namespace

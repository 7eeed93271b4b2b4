/*
 * Builds the bytes an installer carries in front of its archive: the unchanged module, then an
 * optional translation block closed by a NUL. It also produces translation material for the
 * module's texts. The template lists each built-in message and dialog text under its
 * TranslationKey, and the placeholder check reads a block through MessageTable and compares each
 * translation with its source text.
 */
#include "pack/installer.h"

#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "pack/dialog_texts.h"
#include "ui/message_table.h"

namespace {

// How far into the module file its search for the block reaches: 64 reads of 8192 bytes that
// overlap by 16.
constexpr size_t kSearchReach = 64 * (8192 - 16);
// The block, including any added marker line, must stay below this size; the closing NUL is added
// after the check.
constexpr size_t kMaxBlock = 65536;

bool HoldsArchiveMarker(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 7 <= bytes.size(); i++)
    if (IsMarker(&bytes[i])) return true;
  return false;
}

// Writes text with the block's escapes, so that it reads back as the same text.
std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += *p; break;
    }
  }
  return out;
}

std::string Entry(char kind, const char* scope, const char* text, const char* translation) {
  char key[9];
  TranslationKey(kind, scope, text, key);
  // One entry line: the key that TranslationKey writes into the 9-byte buffer, then "=", then the
  // escaped translation in double quotes, then CRLF.
  return std::string(key) + "=\"" + Escape(translation) + "\"\r\n";
}

}  // namespace

std::string TranslationBlockMarker() { return std::string("***") + "messages" + "***"; }

bool BuildInstallerPrefix(const std::vector<uint8_t>& module, const std::vector<uint8_t>& translation,
                          std::vector<uint8_t>* prefix, std::string* error) {
  if (module.size() < 64 || module[0] != 'M' || module[1] != 'Z') {
    *error = "the module is not a Windows program";
    return false;
  }
  if (HoldsArchiveMarker(module)) {
    *error = "the module holds an archive marker";
    return false;
  }
  *prefix = module;
  // Without a translation, the prefix is the module alone, with no NUL after it.
  if (translation.empty()) return true;
  std::vector<uint8_t> block;
  std::string marker = TranslationBlockMarker();
  // Only the first 13 bytes are compared, so a block that already starts with them keeps its own
  // first line.
  if (translation.size() < 13 || memcmp(translation.data(), marker.data(), 13) != 0) {
    std::string line = marker + " translation\r\n";
    block.insert(block.end(), line.begin(), line.end());
  }
  // A NUL inside would end the block early, since a NUL marks the block's end.
  for (uint8_t b : translation) {
    if (b == 0) {
      *error = "the translation holds a NUL byte";
      return false;
    }
  }
  block.insert(block.end(), translation.begin(), translation.end());
  if (block.size() >= kMaxBlock) {
    *error = "the translation is larger than 65535 bytes";
    return false;
  }
  // Only the module's size is tested. kSearchReach is 64 * 8176 = 523264 bytes, so a module of
  // 523249 bytes or more is refused, whatever the block's size.
  if (module.size() + 16 > kSearchReach) {
    *error = "the module is too large for its translation block to be found";
    return false;
  }
  // Checked after the marker line is added, so the whole block that will sit before the archive is
  // scanned.
  if (HoldsArchiveMarker(block)) {
    *error = "the translation holds an archive marker";
    return false;
  }
  block.push_back(0);  // the block ends here, before the archive
  prefix->insert(prefix->end(), block.begin(), block.end());
  return true;
}

std::vector<std::string> TranslationPlaceholderProblems(const std::vector<uint8_t>& block) {
  std::vector<std::string> out;
  MessageTable table;
  table.SetBlock(reinterpret_cast<const char*>(block.data()), block.size());
  auto check = [&](char kind, const char* scope, const char* source) {
    char translated[256], key[9];
    // Entries the block lacks, and entries whose placeholders match, are skipped; only mismatches
    // produce a line.
    if (!table.Find(source, translated, sizeof(translated), scope, kind) || SamePlaceholders(source, translated))
      return;
    TranslationKey(kind, scope, source, key);
    out.push_back(std::string("entry ") + key + " \"" + translated + "\" does not have the placeholders of \"" +
                  source + "\"");
  };
  int count = 0;
  const MessageEntry* messages = BuiltinMessages(&count);
  for (int i = 0; i < count; i++) check(KindMessage, nullptr, messages[i].text);
  int texts = 0;
  const DialogText* dialogTexts = ModuleDialogTexts(&texts);
  for (int i = 0; i < texts; i++) check(KindDialog, dialogTexts[i].dialog, dialogTexts[i].text);
  return out;
}

std::string TranslationTemplate() {
  std::string out = TranslationBlockMarker() + " translation template\r\n";
  out += "; Zolvex SFX translation. Translate the text between the double quotes of each entry;\r\n"
         "; keep the key in front. Escapes: \\n line feed, \\t tab, \\\" double quote, \\\\ backslash.\r\n"
         "; Lines that are no entries (like this one) are ignored; delete entries you do not translate.\r\n"
         "; A text holds at most 255 characters; %s and %d must stay as they are.\r\n\r\n";
  out += "; Right-to-left layout of every dialog: remove the ';' in front of the next line.\r\n";
  out += ";" + Entry('$', "LTR", "LTR", "RTL") + "\r\n";
  out += "; ---- messages ----\r\n";
  int count = 0;
  const MessageEntry* messages = BuiltinMessages(&count);
  for (int i = 0; i < count; i++) {
    char note[32];
    snprintf(note, sizeof(note), "; message %d\r\n", messages[i].id);
    out += note;
    out += Entry('s', nullptr, messages[i].text, messages[i].text);
  }
  int names = 0;
  const char* const* dialogs = ModuleDialogNames(&names);
  int texts = 0;
  const DialogText* dialogTexts = ModuleDialogTexts(&texts);
  for (int d = 0; d < names; d++) {
    out += "\r\n; ---- dialog " + std::string(dialogs[d]) + " ----\r\n";
    out += "; Size in percent of width*height: remove the ';' to scale the dialog.\r\n";
    // Each dialog gets a size entry with an empty source text, commented out like the
    // right-to-left line. Its texts follow, picked from the whole text list by dialog name.
    out += ";" + Entry('$', dialogs[d], "", "100*100");
    for (int i = 0; i < texts; i++)
      if (strcmp(dialogTexts[i].dialog, dialogs[d]) == 0)
        out += Entry('$', dialogs[d], dialogTexts[i].text, dialogTexts[i].text);
  }
  return out;
}

/*
 * Converts script text between UTF-8, Windows code pages and line-end forms for the person
 * building the installer. DecodeUtf8 is the one UTF-8 reader. IsUtf8Text walks the whole text with
 * it, and Utf8ToCodePage uses it to map each non-ASCII character back to the byte whose table
 * entry holds that character. TextBlockFromFile first turns every line end into CR LF through
 * ToCrLf, then splits on CR LF and asks ScriptCommandOfLine which lines need a guarding blank.
 */
#include "pack/script_text.h"

#include <cstdint>
#include <cstdio>

#include "pack/script_check.h"

namespace {

struct CodePageTable {
  int codePage;
  uint16_t high[128];  // the characters of the bytes 0x80..0xFF; 0 where a byte has none
};

// Filled from the generated table file. FindTable searches it from the start, and a code page that
// is not in it is refused by IsKnownCodePage and Utf8ToCodePage.
const CodePageTable kTables[] = {
#include "pack/codepage_tables.inc"
};

const CodePageTable* FindTable(int codePage) {
  for (const CodePageTable& t : kTables)
    if (t.codePage == codePage) return &t;
  return nullptr;
}

// Decodes one UTF-8 character at text[i]; returns its length, 0 when malformed.
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t* code) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4; a continuation byte or 0xF8..0xFF in lead position gives 0.
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  uint32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < length; k++) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    value = (value << 6) | (d & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it counts as
  // malformed; surrogates and values past U+10FFFF are refused too.
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

bool IsAsciiText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsUtf8Text(const std::string& text) {
  uint32_t code;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeUtf8(text, i, &code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool IsKnownCodePage(int codePage) { return FindTable(codePage) != nullptr; }

bool Utf8ToCodePage(const std::string& text, int codePage, std::string* out, std::string* problem) {
  const CodePageTable* table = FindTable(codePage);
  if (!table) {
    *problem = "code page " + std::to_string(codePage) + " is not one of 1250 to 1258";
    return false;
  }
  out->clear();
  // The byte order mark is skipped only at the very start of the text.
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  while (i < text.size()) {
    uint32_t code = 0;
    size_t n = DecodeUtf8(text, i, &code);
    if (n == 0) {
      *problem = "line " + std::to_string(line) + " is not UTF-8";
      return false;
    }
    // The counter moves on at the newline itself, so a bad character is reported on the line it
    // sits on.
    if (code == '\n') line++;
    if (code < 0x80) {
      out->push_back(char(code));
    } else {
      int byte = -1;
      // Every entry is scanned, so a character found at two bytes would get the later one; entries
      // of 0 never match, since code is at least 0x80 here.
      for (int b = 0; b < 128; b++)
        if (table->high[b] == code) byte = 0x80 + b;
      if (byte < 0) {
        char hex[16];
        snprintf(hex, sizeof(hex), "U+%04X", unsigned(code));
        *problem = "line " + std::to_string(line) + ": " + text.substr(i, n) + " (" + hex + ") has no form in code page " +
                   std::to_string(codePage);
        return false;
      }
      out->push_back(char(byte));
    }
    i += n;
  }
  return true;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string TextBlockFromFile(const std::string& text, std::vector<int>* guarded) {
  std::string crlf = ToCrLf(text);
  std::string out;
  size_t start = 0;
  int number = 0;
  while (start < crlf.size()) {
    size_t end = crlf.find("\r\n", start);
    if (end == std::string::npos) end = crlf.size();
    std::string line = crlf.substr(start, end - start);
    start = end + 2;
    number++;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // ReadTextBlock ends a block at a line starting with "}" and skips leading "{" lines, so such
    // text lines are shifted by one blank.
    bool opensOrCloses = !line.empty() && (line[0] == '}' || line[0] == '{');
    if (opensOrCloses || !ScriptCommandOfLine(line).empty()) {
      line.insert(line.begin(), ' ');
      if (guarded) guarded->push_back(number);
    }
    out += line + "\r\n";
  }
  while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

/*
 * Converts text between plain and HTML forms. LooksLikeHtml decides by the presence of a closing
 * tag. BuildHtmlPage wraps text in an html element, with an optional UTF-8 charset head. For text
 * that is not HTML, it then runs PlainToHtml, which adds a style line, shortens runs of blank
 * lines into <br> and turns repeated spaces into &nbsp;. HtmlToPlain goes the other way: it drops
 * tags, turns paragraph, break and heading ends into CRLF, and collapses whitespace. It also
 * decodes entities through EntityCodePoint and PutCodePoint into the system code page.
 */
#include "ui/html_text.h"

#include <cstdlib>
#include <cstring>

#include "sys/codepage.h"

namespace {

struct NamedEntity {
  const char* name;
  uint16_t codePoint;
};
// nbsp maps to a plain space, so HtmlToPlain merges it with a space already written.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'},     {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", ' '},    {"copy", 0xA9},     {"reg", 0xAE},      {"trade", 0x2122},  {"euro", 0x20AC},
    {"deg", 0xB0},    {"middot", 0xB7},   {"laquo", 0xAB},    {"raquo", 0xBB},    {"ndash", 0x2013},
    {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bull", 0x2022}, {"hellip", 0x2026},
};

// The code point of the entity between '&' and ';' (name, "#decimal" or "#xhex"); 0 when unknown.
uint32_t EntityCodePoint(const char* name, size_t length) {
  if (length >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    size_t i = hex ? 2 : 1;
    // "&#;" and "&#x;" have no digits, so they count as unknown.
    if (i == length) return 0;
    uint32_t value = 0;
    for (; i < length; i++) {
      char c = name[i];
      int digit = c >= '0' && c <= '9'               ? c - '0'
                  : hex && c >= 'a' && c <= 'f'      ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F'      ? c - 'A' + 10
                                                     : -1;
      if (digit < 0) return 0;
      value = value * (hex ? 16 : 10) + uint32_t(digit);
      // Checked after every digit, so value cannot overflow. "#1114112" fails on its last digit,
      // one past 0x10FFFF.
      if (value > 0x10FFFF) return 0;
    }
    // Surrogate halves are not characters on their own.
    return value >= 0xD800 && value < 0xE000 ? 0 : value;
  }
  for (const NamedEntity& e : kNamedEntities)
    if (strlen(e.name) == length && memcmp(e.name, name, length) == 0) return e.codePoint;
  return 0;
}

// Writes the code point in the system's code page ('?' where the page has no such character);
// the bytes are never more than the entity's own text ("&#N;" and longer).
size_t PutCodePoint(uint32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = char(codePoint);
    return 1;
  }
  WChar wide[3] = {};
  if (codePoint >= 0x10000) {
    // Example: 0x1F600 minus 0x10000 is 0xF600. Shifted right by 10 that is 0x3D, giving 0xD83D.
    // Its low ten bits are 0x200, giving 0xDE00.
    wide[0] = WChar(0xD800 + ((codePoint - 0x10000) >> 10));
    wide[1] = WChar(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  } else {
    wide[0] = WChar(codePoint);
  }
  char narrow[8];
  // An empty conversion is treated as an unmappable character.
  if (!SysNarrowFromWide(wide, narrow, sizeof(narrow)) || narrow[0] == 0) {
    out[0] = '?';
    return 1;
  }
  size_t n = strlen(narrow);
  memcpy(out, narrow, n);
  return n;
}

// "</h1>" .. "</h6>": the end of a heading.
bool IsHeadingEnd(const char* p) {
  // A terminating NUL fails an earlier comparison, so a short string is never read past its end.
  return p[0] == '<' && p[1] == '/' && (p[2] == 'h' || p[2] == 'H') && p[3] >= '1' && p[3] <= '6' && p[4] == '>';
}

// Only text is folded to lowercase, so prefix must be written in lowercase.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; text++, prefix++) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

bool LooksLikeHtml(const char* text) {
  // True when some "</" is followed by '>' within the next 18 characters. "a </b>" qualifies; "x
  // </ y" does not.
  for (const char* p = strstr(text, "</"); p; p = strstr(p + 1, "</")) {
    for (int i = 2; i < 20 && p[i]; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

const char kPlainStyleLine[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
static_assert(sizeof(kPlainStyleLine) - 1 == kPlainStyleLineLength);

bool PlainToHtml(char* buffer, size_t capacity) {
  size_t length = strlen(buffer);
  // A separate buffer, because the output grows and would overwrite input not yet read.
  char* out = static_cast<char*>(malloc(PlainToHtmlSize(length)));
  if (!out) return false;
  size_t o = kPlainStyleLineLength;
  memcpy(out, kPlainStyleLine, o);
  const char* p = buffer;
  while (*p) {
    // Only runs of two or more CRLF pairs match, and n pairs give n-1 <br>: three pairs become
    // two. A single CRLF is copied as it is.
    if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      int pairs = 0;
      while (p[0] == '\r' && p[1] == '\n') {
        pairs++;
        p += 2;
      }
      for (int i = 1; i < pairs; i++) {
        memcpy(out + o, "<br>", 4);
        o += 4;
      }
      continue;
    }
    // The first space of a run is kept and each later one becomes &nbsp;, so "a   b" gives "a
    // &nbsp;&nbsp;b".
    if (*p == ' ' && p > buffer && p[-1] == ' ') {
      memcpy(out + o, "&nbsp;", 6);
      o += 6;
      p++;
      continue;
    }
    out[o++] = *p++;
  }
  out[o] = 0;
  // When the result plus its terminator does not fit, buffer is left unchanged and false is
  // returned.
  bool fits = o < capacity;
  if (fits) memcpy(buffer, out, o + 1);
  free(out);
  return fits;
}

long BuildHtmlPage(const char* text, char* block, size_t blockSize, bool utf8, size_t* charsetAt) {
  static const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
  size_t length = strlen(text);
  *charsetAt = 0;
  // Enough for every part below: "<html>", the head, the text and "</html>".
  if (blockSize < length + 128) return -1;
  size_t o = 0;
  auto put = [&](const char* part, size_t n) {
    memcpy(block + o, part, n);
    o += n;
  };
  put("<html>", 6);
  if (utf8) {
    put(kHead, sizeof(kHead) - 1);
    *charsetAt = o;
    put("utf-8\"></head>", 14);
  }
  const char* start = text;
  while (*start == ' ') start++;
  // The leading <html> is dropped since one was already written, and the rest is copied with no
  // closing tag added.
  if (StartsWithNoCase(start, "<html>")) {
    start += 6;
    put(start, strlen(start));
  } else {
    put(text, length);
    put("</html>", 7);
  }
  block[o] = 0;
  // Tests the original text: block now ends in "</html>" and would always look like HTML.
  if (!LooksLikeHtml(text)) {
    if (!PlainToHtml(block, blockSize)) return -1;
    // The style line placed in front moves the charset by its length.
    if (utf8) *charsetAt += kPlainStyleLineLength;
    o = strlen(block);
  }
  return long(o);
}

char* HtmlToPlain(const char* text) {
  bool html = LooksLikeHtml(text);
  // The output never outgrows the input. Tags shrink or vanish: "</p>" gives four characters,
  // "<br>" two. Entities are at least as long as the bytes they become.
  char* out = static_cast<char*>(malloc(strlen(text) + 1));
  if (!out) return nullptr;
  size_t o = 0;
  auto endsWithBlank = [&] { return o > 0 && out[o - 1] == ' '; };
  auto endsWithBreak = [&] { return o > 0 && out[o - 1] == '\n'; };
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (StartsWithNoCase(p, "</p>")) {
        memcpy(out + o, "\r\n\r\n", 4);
        o += 4;
      } else if (StartsWithNoCase(p, "<br>") || IsHeadingEnd(p)) {
        memcpy(out + o, "\r\n", 2);
        o += 2;
      }
      if (StartsWithNoCase(p, "<style>")) {
        const char* end = p;
        while (*end && !StartsWithNoCase(end, "</style>")) end++;
        // An unterminated style drops the rest of the text.
        p = *end ? end + 8 : end;
      } else {
        const char* end = strchr(p, '>');
        // A '<' with no '>' drops the rest of the text.
        p = end ? end + 1 : p + strlen(p);
      }
      continue;
    }
    char c = *p;
    // In HTML a line break is only whitespace: it becomes one space unless it comes first or
    // follows a space or a break.
    if (html && (c == '\r' || c == '\n')) {
      if (o > 0 && !endsWithBlank() && !endsWithBreak()) out[o++] = ' ';
      p++;
      continue;
    }
    if (html && c == '&') {
      // An entity ("&name;", "&#N;", "&#xN;") becomes its character; one not known stays as written.
      const char* semi = nullptr;
      // Looks at most 18 characters ahead for the ';'.
      for (int i = 1; i < 20 && p[i]; i++)
        if (p[i] == ';') {
          semi = p + i;
          break;
        }
      uint32_t codePoint = semi ? EntityCodePoint(p + 1, size_t(semi - p - 1)) : 0;
      // A space entity right after a space is dropped, like a repeated space.
      if (codePoint == ' ' && endsWithBlank()) {
        p = semi + 1;
        continue;
      }
      if (codePoint != 0) {
        o += PutCodePoint(codePoint, out + o);
        p = semi + 1;
        continue;
      }
    }
    // Spaces collapse to one. In HTML, spaces are also dropped after a line break.
    if (c == ' ' && (endsWithBlank() || (html && endsWithBreak()))) {
      p++;
      continue;
    }
    out[o++] = c;
    p++;
  }
  out[o] = 0;
  return out;
}

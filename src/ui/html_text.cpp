#include "ui/html_text.h"

#include <cstdlib>
#include <cstring>

namespace {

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
  char* out = static_cast<char*>(malloc(PlainToHtmlSize(length)));
  if (!out) return false;
  size_t o = kPlainStyleLineLength;
  memcpy(out, kPlainStyleLine, o);
  const char* p = buffer;
  while (*p) {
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
    if (*p == ' ' && p > buffer && p[-1] == ' ') {
      memcpy(out + o, "&nbsp;", 6);
      o += 6;
      p++;
      continue;
    }
    out[o++] = *p++;
  }
  out[o] = 0;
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
  if (StartsWithNoCase(start, "<html>")) {
    start += 6;
    put(start, strlen(start));
  } else {
    put(text, length);
    put("</html>", 7);
  }
  block[o] = 0;
  if (!LooksLikeHtml(text)) {
    if (!PlainToHtml(block, blockSize)) return -1;
    if (utf8) *charsetAt += kPlainStyleLineLength;
    o = strlen(block);
  }
  return long(o);
}

char* HtmlToPlain(const char* text) {
  bool html = LooksLikeHtml(text);
  char* out = static_cast<char*>(malloc(strlen(text) + 1));
  if (!out) return nullptr;
  size_t o = 0;
  auto endsWithBlank = [&] { return o > 0 && out[o - 1] == ' '; };
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (StartsWithNoCase(p, "</p>")) {
        memcpy(out + o, "\r\n\r\n", 4);
        o += 4;
      } else if (StartsWithNoCase(p, "<br>")) {
        memcpy(out + o, "\r\n", 2);
        o += 2;
      }
      if (StartsWithNoCase(p, "<style>")) {
        const char* end = p;
        while (*end && !StartsWithNoCase(end, "</style>")) end++;
        p = *end ? end + 8 : end;
      } else {
        const char* end = strchr(p, '>');
        p = end ? end + 1 : p + strlen(p);
      }
      continue;
    }
    char c = *p;
    if (html && (c == '\r' || c == '\n')) {
      if (o > 0 && !endsWithBlank()) out[o++] = ' ';
      p++;
      continue;
    }
    if (html && c == '&') {
      // An entity: everything up to a ";" within the next 19 characters is dropped.
      const char* semi = nullptr;
      for (int i = 1; i < 20 && p[i]; i++)
        if (p[i] == ';') {
          semi = p + i;
          break;
        }
      if (semi) {
        p = semi + 1;
        continue;
      }
    }
    if (c == ' ' && endsWithBlank()) {
      p++;
      continue;
    }
    out[o++] = c;
    p++;
  }
  out[o] = 0;
  return out;
}

// Text conversions for the HTML text view: recognising markup, plain text to HTML and back.
#pragma once
#include <cstddef>

// True when text holds "</" followed by ">" within the next 18 characters.
bool LooksLikeHtml(const char* text);

// Bytes a buffer needs for PlainToHtml of a text of length bytes.
inline size_t PlainToHtmlSize(size_t length) { return 6 * length + 256; }

// The style line that PlainToHtml puts in front of a converted text.
extern const char kPlainStyleLine[];
constexpr size_t kPlainStyleLineLength = 54;

// Rewrites the NUL-terminated text in buffer (of capacity bytes) as HTML: the style line, "<br>"
// for every blank line after the first line end of a run, "&nbsp;" for a blank that follows a
// blank; nothing is escaped. False when memory for the work buffer runs out or the result does
// not fit (the buffer is then unchanged). PlainToHtmlSize(strlen) bytes always suffice.
bool PlainToHtml(char* buffer, size_t capacity);
inline bool PlainToHtml(char* buffer) { return PlainToHtml(buffer, (size_t)-1); }

// The page the HTML view loads, built in block (of PlainToHtmlSize(strlen(text)) bytes or more,
// zero-filled): "<html>", with utf8 the head that declares the UTF-8 character set, then the text
// without its leading blanks if it starts with its own "<html>" tag (letter case ignored), else
// the whole text and "</html>"; a text that does not look like HTML is then converted by
// PlainToHtml. Returns the page length, or -1 when it does not fit or memory runs out;
// *charsetAt receives the position of the character-set value in the page (0 without utf8).
long BuildHtmlPage(const char* text, char* block, size_t blockSize, bool utf8, size_t* charsetAt);

// A new heap text (caller frees; nullptr when memory runs out) holding the text without markup.
char* HtmlToPlain(const char* text);

// Text conversions for the HTML text view: recognising markup, plain text to HTML and back.
#pragma once
#include <cstddef>

// True when text holds "</" followed by ">" within the next 18 characters.
bool LooksLikeHtml(const char* text);

// Bytes a buffer needs for PlainToHtml of a text of length bytes.
inline size_t PlainToHtmlSize(size_t length) { return 6 * length + 256; }

// Rewrites the NUL-terminated text in buffer (of PlainToHtmlSize(strlen) bytes) as HTML: a style
// header, "<br>" for every blank line, "&nbsp;" for the second of two blanks. False when memory
// for the work buffer runs out (the buffer is then unchanged).
bool PlainToHtml(char* buffer);

// A new heap text (caller frees; nullptr when memory runs out) holding the text without markup.
char* HtmlToPlain(const char* text);

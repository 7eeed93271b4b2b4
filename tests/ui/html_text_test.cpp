// Plain text and HTML conversions of the text view's fallback path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/html_text.h"

namespace {

std::string ToHtml(const std::string& text) {
  std::string buf(PlainToHtmlSize(text.size()), '\0');
  memcpy(buf.data(), text.c_str(), text.size() + 1);
  EXPECT_TRUE(PlainToHtml(buf.data()));
  return std::string(buf.c_str());
}

std::string ToPlain(const std::string& text) {
  char* out = HtmlToPlain(text.c_str());
  std::string s(out);
  free(out);
  return s;
}

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(HtmlText, LooksLikeHtml) {
  struct Case { const char* text; bool html; };
  const Case cases[] = {
      {"<b>bold</b>", true},
      {"plain text", false},
      {"</p>", true},
      {"a </abcdefghijklmnopq>", true},     // 17 characters of tag name: the limit
      {"a </abcdefghijklmnopqr>", false},   // one more: too long
      {"a </b", false},
      {"<b>no closing tag", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlRules) {
  EXPECT_EQ(ToHtml("a\r\nb"), std::string(kStyle) + "a\r\nb");
  EXPECT_EQ(ToHtml("a\r\n\r\nb"), std::string(kStyle) + "a<br>b");
  EXPECT_EQ(ToHtml("a\r\n\r\n\r\nb"), std::string(kStyle) + "a<br><br>b");
  EXPECT_EQ(ToHtml("a  b   c"), std::string(kStyle) + "a &nbsp;b &nbsp;&nbsp;c");
  EXPECT_EQ(ToHtml("<&>"), std::string(kStyle) + "<&>");  // nothing is escaped
  // The worst case fits the documented buffer size.
  std::string blanks(1000, ' ');
  EXPECT_EQ(ToHtml(blanks).size(), strlen(kStyle) + 1 + 999 * 6);
}

TEST(HtmlText, HtmlToPlainRules) {
  EXPECT_EQ(ToPlain("<p>One</p><p>Two<br>Three</P>"), "One\r\n\r\nTwo\r\nThree\r\n\r\n");
  EXPECT_EQ(ToPlain("<b>a</b>&nbsp;b &amp; c"), "ab c");  // entities are dropped, not replaced
  EXPECT_EQ(ToPlain("<i>x</i>\r\nline\nnext"), "x line next");
  EXPECT_EQ(ToPlain("<style>p{}</style><u>u</u>"), "u");
  EXPECT_EQ(ToPlain("no markup &amp;\r\nkept"), "no markup &amp;\r\nkept");
  EXPECT_EQ(ToPlain("a    b"), "a b");
  EXPECT_EQ(ToPlain("<b>unterminated"), "unterminated");
  EXPECT_EQ(ToPlain("<b>x</b> & no semicolon here at all"), "x & no semicolon here at all");
}

TEST(HtmlText, PlainTextRoundTripThroughTheFallback) {
  // What the text view shows when no browser is available: paragraphs stay apart, a single line
  // break becomes a blank, doubled blanks collapse.
  std::string shown = ToPlain(ToHtml("First para\r\nsame para\r\n\r\nSecond  para\r\n"));
  EXPECT_EQ(shown, "First para same para\r\nSecond para ");
}

}  // namespace

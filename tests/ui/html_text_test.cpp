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
  EXPECT_EQ(ToPlain("<b>a</b>&nbsp;b &amp; c"), "a b & c");
  EXPECT_EQ(ToPlain("<i>x</i>\r\nline\nnext"), "x line next");
  EXPECT_EQ(ToPlain("<style>p{}</style><u>u</u>"), "u");
  EXPECT_EQ(ToPlain("no markup &amp;\r\nkept"), "no markup &amp;\r\nkept");
  EXPECT_EQ(ToPlain("a    b"), "a b");
  EXPECT_EQ(ToPlain("<b>unterminated"), "unterminated");
  EXPECT_EQ(ToPlain("<b>x</b> & no semicolon here at all"), "x & no semicolon here at all");
}

TEST(HtmlText, HtmlToPlainEntitiesAndHeadings) {
  // Named entities, decimal and hexadecimal ones become their characters (in the system's code
  // page: UTF-8 here); one not known stays as written. A heading ends its line.
  struct Case {
    const char* html;
    const char* plain;
  };
  const Case cases[] = {
      {"<p>Hux Ltd &amp; friends</p>", "Hux Ltd & friends\r\n\r\n"},
      {"<b>&copy; 2026 &lt;Hux&gt; &quot;x&quot; &apos;y&apos;</b>", "\xC2\xA9 2026 <Hux> \"x\" 'y'"},
      {"<b>&#169; &#xA9; &#X41;&#66;</b>", "\xC2\xA9 \xC2\xA9 AB"},
      {"<b>&euro;5 &mdash; &hellip;</b>", "\xE2\x82\xAC" "5 \xE2\x80\x94 \xE2\x80\xA6"},
      {"<b>&bogus; &#; &#xZZ; &#1114112;</b>", "&bogus; &#; &#xZZ; &#1114112;"},
      {"<b>a &nbsp;&nbsp; b</b>", "a b"},
      {"<h1>Title</h1>\r\n<p>Body</p>", "Title\r\nBody\r\n\r\n"},
      {"<H3>Demo</H3><p>Text</p>", "Demo\r\nText\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

TEST(HtmlText, PlainTextRoundTripThroughTheFallback) {
  // What the text view shows when no browser is available: paragraphs stay apart, a single line
  // break becomes a blank, doubled blanks collapse.
  std::string shown = ToPlain(ToHtml("First para\r\nsame para\r\n\r\nSecond  para\r\n"));
  EXPECT_EQ(shown, "First para same para\r\nSecond para ");
}

struct Page {
  std::string text;
  size_t charsetAt;
};

Page BuildPage(const std::string& text, bool utf8) {
  std::string block(PlainToHtmlSize(text.size()), '\0');
  size_t charsetAt = 99;
  long n = BuildHtmlPage(text.c_str(), block.data(), block.size(), utf8, &charsetAt);
  EXPECT_GE(n, 0);
  EXPECT_EQ(size_t(n), strlen(block.c_str()));
  return {block.substr(0, n > 0 ? size_t(n) : 0), charsetAt};
}

const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

TEST(HtmlText, PageFromPlainTextGetsTheStyleLineAndTheCharset) {
  Page page = BuildPage("First\r\n\r\nSecond  x", true);
  EXPECT_EQ(page.text, std::string(kStyle) + "<html>" + kHead + "First<br>Second &nbsp;x</html>");
  EXPECT_EQ(page.text.compare(page.charsetAt, 5, "utf-8"), 0) << page.charsetAt;
  // Without UTF-8 (old systems) there is no head.
  page = BuildPage("plain", false);
  EXPECT_EQ(page.text, std::string(kStyle) + "<html>plain</html>");
  EXPECT_EQ(page.charsetAt, 0u);
}

TEST(HtmlText, PageFromHtmlKeepsItsOwnMarkup) {
  // Leading blanks and a start tag in capitals: the text's own tag replaces the page's.
  Page page = BuildPage("   <HTML><body><b>Bold</b></body></HTML>", true);
  EXPECT_EQ(page.text, std::string("<html>") + kHead + "<body><b>Bold</b></body></HTML>");
  EXPECT_EQ(page.text.compare(page.charsetAt, 5, "utf-8"), 0);
  // Markup without a start tag is closed by the page; leading blanks then stay.
  EXPECT_EQ(BuildPage("  <p>One</p>", false).text, "<html>  <p>One</p></html>");
  // A text that starts with the tag but holds no closing tag is plain: converted after all.
  EXPECT_EQ(BuildPage("<html>a  b", false).text, std::string(kStyle) + "<html>a &nbsp;b");
}

TEST(HtmlText, PageOfTheWorstCaseFitsTheBlock) {
  // Every blank doubled into "&nbsp;": the converted page still fits 6 x length + 256 bytes.
  std::string blanks(5000, ' ');
  Page page = BuildPage(blanks, true);
  EXPECT_EQ(page.text.size(), strlen(kStyle) + 6 + strlen(kHead) + 1 + 4999 * 6 + 7);
  char small[40] = {};
  EXPECT_EQ(BuildHtmlPage("short text", small, sizeof(small), true, &page.charsetAt), -1);
}

}  // namespace

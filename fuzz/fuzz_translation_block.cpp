// A translation block and texts for the plain-text view from arbitrary bytes: decoding, lookups
// of every message and dialog scale entry, and the HTML conversions.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/html_text.h"
#include "ui/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageSource texts;
  MessageTable table;
  table.Install(texts);
  table.SetBlock(reinterpret_cast<const char*>(data), size);
  for (int id = 100; id <= 160; id++) texts.Text(id);
  char out[256];
  table.Localise("", out, sizeof(out), "STARTDLG", KindDialog);
  table.Localise("Cancel", out, 8, "STARTDLG", KindDialog);
  table.Clear();

  char* text = static_cast<char*>(malloc(PlainToHtmlSize(size)));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = 0;
  if (char* plain = HtmlToPlain(text)) free(plain);
  LooksLikeHtml(text);
  PlainToHtml(text);
  if (char* plain = HtmlToPlain(text)) free(plain);
  free(text);
  return 0;
}

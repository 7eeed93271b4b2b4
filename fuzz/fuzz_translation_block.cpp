// A translation block and texts for the plain-text view from arbitrary bytes: decoding, lookups
// of every message and dialog scale entry, and the HTML conversions. The bytes' lines also
// become translations of the built-in messages (under their real keys, which random bytes
// would not hit), and every message is then formatted as the module formats it: a translation
// whose placeholders differ from its text's must never get there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

  int count = 0;
  const MessageEntry* messages = BuiltinMessages(&count);
  std::string block = "***messages** fuzz\r\n";
  const uint8_t* line = data;
  const uint8_t* end = data + size;
  for (int i = 0; i < count && line < end; i++) {
    const uint8_t* stop = static_cast<const uint8_t*>(memchr(line, '\n', size_t(end - line)));
    if (!stop) stop = end;
    char key[9];
    TranslationKey(KindMessage, nullptr, messages[i].text, key);
    block += std::string(key) + "=\"" + std::string(reinterpret_cast<const char*>(line), size_t(stop - line)) + "\"\r\n";
    line = stop + 1;
  }
  table.SetBlock(block.data(), block.size());
  for (int i = 0; i < count; i++) {
    MessageText text = texts.Text(messages[i].id);
    char shown[1024];
    // The built-in texts take one string at most ("%s"); the module passes one name.
    if (strstr(messages[i].text, "%s"))
      snprintf(shown, sizeof(shown), text.text, "name");
    else
      snprintf(shown, sizeof(shown), text.text, 0);
  }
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

// Message texts by id: the built-in table, where the untranslated text comes from, and the
// translated text the run shows.
#pragma once
#include <cstddef>

#include "base/message_ids.h"

// The built-in text of a message id, or "" when the id has none.
const char* BuiltinMessageText(int id);
// The id/text pairs of the built-in table, for the translator's template (count via out param).
struct MessageEntry { int id; const char* text; };
const MessageEntry* BuiltinMessages(int* count);

// Where a message source takes the untranslated text from. The module uses its string table
// resource; elsewhere the built-in table serves.
using StringSource = void (*)(int id, char* out, size_t outSize);

// Translates a message text in place (buffer of outSize bytes) with what context holds. A
// translation table that holds a translation block installs one in the run's message source;
// without one, texts stay as their source gives them.
using MessageTranslator = void (*)(const void* context, char* text, size_t outSize);

// True when translated has the same formatting placeholders as source: the same conversions
// ("%s", "%d", "%lu", a "*" width or precision...) in the same order, "%%" aside. A conversion
// that writes to memory ("%n"), a positional one ("%1$s") or a "%" without a known conversion
// never matches. A translation that fails this must not reach a formatting function.
bool SamePlaceholders(const char* source, const char* translated);

// A message's text, held by the caller.
struct MessageText {
  char text[256];
};

// Where one run's texts come from: the untranslated source and the translation over it. Each
// run holds its own (RunContext::messages).
class MessageSource {
 public:
  // source: nullptr for the built-in table.
  void SetStringSource(StringSource source);
  void SetTranslator(MessageTranslator translator, const void* context);
  // Clears the translation when context is the one set.
  void ClearTranslator(const void* context);

  // Text of a message id, translated, at most 255 characters.
  MessageText Text(int id) const;

 private:
  StringSource source = nullptr;
  MessageTranslator translator = nullptr;
  const void* translatorContext = nullptr;
};

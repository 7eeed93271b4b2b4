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

// Where LoadMessage takes the untranslated text from. The module replaces it with its string
// table resource; elsewhere the built-in table serves.
using StringSource = void (*)(int id, char* out, size_t outSize);
void SetStringSource(StringSource source);

// Translates a message text in place (buffer of outSize bytes) with what context holds. The
// installed translation table sets one while it holds a translation block; without one, texts
// stay as their source gives them.
using MessageTranslator = void (*)(const void* context, char* text, size_t outSize);
void SetMessageTranslator(MessageTranslator translator, const void* context);

// A message's text, held by the caller.
struct MessageText {
  char text[256];
};

// Text of a message id, translated, at most 255 characters.
MessageText LoadMessage(int id);

// Message texts by id, with the translation block that a translator places in the module file.
#pragma once
#include <cstddef>

enum LocaliseKind : char { KindMessage = 's', KindDialog = '$' };

class MessageTable {
 public:
  static MessageTable& Instance();

  // Loads the translation block from the module file (a name without a folder is looked up
  // beside the module). Safe to call when there is none.
  void Load(const char* moduleName, const char16_t* moduleNameW = nullptr);
  // Uses an already decoded block (tests, kiv).
  void SetBlock(const char* rawBlock, size_t length);
  void Clear();

  // Translated text of source for the given scope and kind, or the source itself.
  void Localise(const char* source, char* out, size_t outSize, const char* scope, char kind) const;

  bool rightToLeft = false;
  const char* blockText() const { return block; }
  int blockLength() const { return length; }

 private:
  char* block = nullptr;
  int length = 0;
};

// The built-in text of a message id, or "" when the id has none.
const char* BuiltinMessageText(int id);
// The id/text pairs of the built-in table, for the translator's template (count via out param).
struct MessageEntry { int id; const char* text; };
const MessageEntry* BuiltinMessages(int* count);

// Where LoadMessage takes the untranslated text from. The module replaces it with its string
// table resource; elsewhere the built-in table serves.
using StringSource = void (*)(int id, char* out, size_t outSize);
void SetStringSource(StringSource source);

// Text of a message id, localised, at most 255 characters. Results live in a ring of eight
// buffers, so a result stays valid across the next seven calls.
const char* LoadMessage(int id);

// Computes the "%08x" key of a text (kind, scope, source) into key9.
void TranslationKey(char kind, const char* scope, const char* source, char* key9);

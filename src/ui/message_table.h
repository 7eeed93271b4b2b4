// The translation block that a translator places in the module file, and its lookup.
#pragma once
#include <cstddef>

#include "base/messages.h"

enum LocaliseKind : char { KindMessage = 's', KindDialog = '$' };

class MessageTable {
 public:
  MessageTable() = default;
  ~MessageTable();
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  // Makes this the table source translates with while it holds a block (the module's run, a
  // test's); until the table is cleared or gone. The source must outlive the table's install.
  void Install(MessageSource& source);

  // Loads the translation block from the module file (a name without a folder is looked up
  // beside the module). Safe to call when there is none.
  void Load(const char* moduleName, const char16_t* moduleNameW = nullptr);
  // Uses an already decoded block (tests, kiv).
  void SetBlock(const char* rawBlock, size_t length);
  void Clear();

  // Translated text of source for the given scope and kind, or the source itself (also when the
  // translation's placeholders differ from the source's: see SamePlaceholders).
  void Localise(const char* source, char* out, size_t outSize, const char* scope, char kind) const;

  // The block's own entry for source (at most 255 characters, cut to outSize), as written:
  // false when it has none.
  bool Find(const char* source, char* out, size_t outSize, const char* scope, char kind) const;

  bool rightToLeft = false;
  const char* blockText() const { return block; }
  int blockLength() const { return length; }

 private:
  char* block = nullptr;
  int length = 0;
  MessageSource* installedIn = nullptr;
};

// Computes the "%08x" key of a text (kind, scope, source) into key9.
void TranslationKey(char kind, const char* scope, const char* source, char* key9);

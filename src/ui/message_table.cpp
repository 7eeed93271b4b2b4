/*
 * Finds a translation block inside the module file, decodes its escapes and answers lookups by a
 * CRC-32 key of kind, scope and source. Load scans the file and hands the bytes to SetBlock.
 * SetBlock decodes them, reads the direction entry and, once a source is installed, registers
 * TranslateMessage with it. Find and Localise search the decoded block line by line. Clear
 * unregisters from the source before freeing the block, so the source is never left calling into
 * freed memory.
 */
#include "ui/message_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "sys/file.h"

namespace {
// A message source's translation while an installed table holds a block.
void TranslateMessage(const void* table, char* text, size_t outSize) {
  // Translates in place, with no scope, as a KindMessage entry; Localise leaves the text untouched
  // when no usable entry exists.
  static_cast<const MessageTable*>(table)->Localise(text, text, outSize, nullptr, KindMessage);
}
}  // namespace

MessageTable::~MessageTable() {
  Clear();
  installedIn = nullptr;
}

void MessageTable::Install(MessageSource& source) {
  installedIn = &source;
  if (block) source.SetTranslator(TranslateMessage, this);
}

void MessageTable::Clear() {
  if (installedIn) installedIn->ClearTranslator(this);
  free(block);
  block = nullptr;
  length = 0;
  rightToLeft = false;
}

namespace {

// The block's opening marker is assembled at run time, so that it does not appear in the
// module's own bytes (the search would stop at the module's code).
void TranslationMarker(char marker[13]) {
  for (int i = 0; i < 13; i++) marker[i] = '*';
  memcpy(marker + 3, "messages", 8);
}

}  // namespace

void MessageTable::Load(const char* moduleName, const char16_t* moduleNameW) {
  Clear();
  if (!moduleName || !*moduleName) return;
  if (!strchr(moduleName, '\\') && !strchr(moduleName, '/')) return;  // no folder: no block
  const WChar* wide = moduleNameW && *moduleNameW ? moduleNameW : nullptr;
  SysHandle file = SysOpenFile(moduleName, wide, false, true);
  if (file == kInvalidHandle) return;
  char marker[13];
  TranslationMarker(marker);
  unsigned char* piece = static_cast<unsigned char*>(malloc(8192));
  int64_t start = -1;
  if (piece) {
    int64_t position = 0;
    // At most 64 reads of 8192 bytes. Each next read starts 16 bytes before the previous read's
    // end, so a marker split across two reads is still seen whole.
    for (int reads = 0; reads < 64 && start < 0; reads++) {
      if (!SysSeekFile(file, position, SeekBegin)) break;
      int64_t count = SysReadFile(file, piece, 8192);
      if (count < 16) break;
      bool archiveFound = false;
      for (int64_t i = 0; i <= count - 16; i++) {
        if (piece[i] == '*' && memcmp(piece + i, marker, sizeof(marker)) == 0) {
          start = position + i;
          break;
        }
        // An archive marker met before the block ends the search, so the block is only looked for
        // ahead of the archive data.
        if (piece[i] == kMarkerByte0 && IsMarker(piece + i)) {
          archiveFound = true;
          break;
        }
      }
      if (archiveFound) break;
      position += count - 16;
    }
    free(piece);
  }
  if (start >= 0 && SysSeekFile(file, start, SeekBegin)) {
    char* raw = static_cast<char*>(malloc(65536 + 1024));
    if (raw) {
      int64_t got = SysReadFile(file, raw, 65536);
      if (got > 0) SetBlock(raw, size_t(got));
      free(raw);
    }
  }
  SysCloseFile(file);
}

void MessageTable::SetBlock(const char* rawBlock, size_t rawLength) {
  Clear();
  // Decoding never lengthens the text, so rawLength bytes plus the terminator always fit the
  // allocation.
  if (rawLength > 65536) rawLength = 65536;
  block = static_cast<char*>(malloc(rawLength + 1024));
  if (!block) return;
  // Escapes and line separators: CR and LF become form feeds, \n \r \t \" \\ their characters.
  size_t out = 0;
  for (size_t i = 0; i < rawLength && rawBlock[i] != 0; i++) {
    char c = rawBlock[i];
    if (c == '\\' && i + 1 < rawLength) {
      char n = rawBlock[i + 1];
      char mapped = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '"' ? '"' : n == '\\' ? '\\' : 0;
      if (mapped) {
        block[out++] = mapped;
        i++;
        continue;
      }
    }
    // Raw CR and LF become form feeds, the entry separators Find splits on. An escaped \n instead
    // stays a real newline inside an entry's text. An unknown escape such as \q keeps its
    // backslash.
    block[out++] = (c == '\r' || c == '\n') ? '\f' : c;
  }
  block[out] = 0;
  length = int(out);
  char rtl[16];
  Localise("LTR", rtl, sizeof(rtl), "LTR", KindDialog);
  // Right to left only when the dialog-kind entry whose scope and source are both "LTR" translates
  // to exactly "RTL".
  rightToLeft = strcmp(rtl, "RTL") == 0;
  if (installedIn) installedIn->SetTranslator(TranslateMessage, this);
}

void TranslationKey(char kind, const char* scope, const char* source, char* key9) {
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (scope) crc = Crc32Update(crc, scope, strlen(scope));
  crc = Crc32Update(crc, source, strlen(source));
  // CRC-32 over the kind byte, then the scope, then the source, with no separators between them;
  // the result is eight lowercase hex digits plus the terminator.
  snprintf(key9, 9, "%08x", ~crc);
}

bool MessageTable::Find(const char* source, char* out, size_t outSize, const char* scope, char kind) const {
  if (outSize == 0 || !block) return false;
  char key[9];
  TranslationKey(kind, scope, source, key);
  const char* p = block;
  const char* end = block + length;
  while (p < end) {
    while (p < end && *p == '\f') p++;
    const char* lineEnd = static_cast<const char*>(memchr(p, '\f', size_t(end - p)));
    if (!lineEnd) lineEnd = end;
    // An entry reads KEY="text"; for example, 0123abcd="Open" yields Open. The text ends at the
    // last quote on the line, or at the line end when there is none.
    if (lineEnd - p >= 10 && memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
      const char* text = p + 10;
      const char* lastQuote = nullptr;
      for (const char* q = text; q < lineEnd; q++)
        if (*q == '"') lastQuote = q;
      size_t n = lastQuote ? size_t(lastQuote - text) : size_t(lineEnd - text);
      if (n > 255) n = 255;
      if (n >= outSize) n = outSize - 1;
      memmove(out, text, n);
      out[n] = 0;
      return true;
    }
    p = lineEnd;
  }
  return false;
}

void MessageTable::Localise(const char* source, char* out, size_t outSize, const char* scope,
                            char kind) const {
  if (outSize == 0) return;
  // Texts are used as formats: a translation with other placeholders than its source's would
  // read arguments that are not there (or write through "%n"). The source serves instead.
  char translated[256];
  if (Find(source, translated, sizeof(translated), scope, kind) && SamePlaceholders(source, translated)) {
    snprintf(out, outSize, "%s", translated);
    return;
  }
  // When out is source (in-place translation), the text is already there and is left as is.
  if (out != source) snprintf(out, outSize, "%s", source);
}

#include "ui/message_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypt/crc32.h"
#include "sys/file.h"

namespace {

const MessageEntry kMessages[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {134, "The installation was cancelled"},
    {135, "The installation stopped because of the error above"},
    {140, "Invalid stream name in %s"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
};

void BuiltinSource(int id, char* out, size_t outSize) {
  const char* text = BuiltinMessageText(id);
  snprintf(out, outSize, "%s", text);
}

StringSource gSource = BuiltinSource;
char gRing[8][256];
int gRingIndex = 0;

}  // namespace

const char* BuiltinMessageText(int id) {
  for (const MessageEntry& e : kMessages)
    if (e.id == id) return e.text;
  return "";
}

const MessageEntry* BuiltinMessages(int* count) {
  *count = int(sizeof(kMessages) / sizeof(kMessages[0]));
  return kMessages;
}

void SetStringSource(StringSource source) { gSource = source ? source : BuiltinSource; }

MessageTable& MessageTable::Instance() {
  static MessageTable table;
  return table;
}

void MessageTable::Clear() {
  free(block);
  block = nullptr;
  length = 0;
  rightToLeft = false;
}

namespace {

// The block's opening marker and the archive's marker are assembled at run time, so that neither
// appears in the module's own bytes (the search would stop at the module's code).
void TranslationMarker(char marker[13]) {
  for (int i = 0; i < 13; i++) marker[i] = '*';
  memcpy(marker + 3, "messages", 8);
}

bool IsArchiveMarker(const unsigned char* p) {
  static const unsigned char kTail[] = {0x21 ^ 0x55, 0x1A ^ 0x55, 0x07 ^ 0x55, 0x00 ^ 0x55};
  if (p[0] != 'K' || p[1] != 'i' || p[2] != 'v') return false;
  for (int i = 0; i < 4; i++)
    if (p[3 + i] != (kTail[i] ^ 0x55)) return false;
  return true;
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
        if (piece[i] == 'K' && IsArchiveMarker(piece + i)) {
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
    block[out++] = (c == '\r' || c == '\n') ? '\f' : c;
  }
  block[out] = 0;
  length = int(out);
  char rtl[16];
  Localise("LTR", rtl, sizeof(rtl), "LTR", KindDialog);
  rightToLeft = strcmp(rtl, "RTL") == 0;
}

void TranslationKey(char kind, const char* scope, const char* source, char* key9) {
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (scope) crc = Crc32Update(crc, scope, strlen(scope));
  crc = Crc32Update(crc, source, strlen(source));
  snprintf(key9, 9, "%08x", ~crc);
}

void MessageTable::Localise(const char* source, char* out, size_t outSize, const char* scope,
                            char kind) const {
  if (outSize == 0) return;
  if (block) {
    char key[9];
    TranslationKey(kind, scope, source, key);
    const char* p = block;
    const char* end = block + length;
    while (p < end) {
      while (p < end && *p == '\f') p++;
      const char* lineEnd = static_cast<const char*>(memchr(p, '\f', size_t(end - p)));
      if (!lineEnd) lineEnd = end;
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
        return;
      }
      p = lineEnd;
    }
  }
  if (out != source) snprintf(out, outSize, "%s", source);
}

const char* LoadMessage(int id) {
  gRingIndex = (gRingIndex + 1) & 7;
  char* buffer = gRing[gRingIndex];
  buffer[0] = 0;
  gSource(id, buffer, 256);
  MessageTable::Instance().Localise(buffer, buffer, 256, nullptr, KindMessage);
  return buffer;
}

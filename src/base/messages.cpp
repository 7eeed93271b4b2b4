/*
 * Supplies the built-in message table, the check that a translated format keeps the source's
 * placeholders, and MessageSource, which fills a 256-byte text from the chosen string source and
 * then lets the translator rewrite it in place. When KIV_TEXTS_FROM_RESOURCES is defined the table
 * is empty and every id looks up as "". SamePlaceholders walks both formats in step with
 * NextConversion, comparing a reduced signature of each conversion.
 */
#include "base/messages.h"

#include <cstdio>
#include <cstring>

namespace {

// The module takes every text from its string-table resource, which it chooses as the source
// before its first text (its build defines KIV_TEXTS_FROM_RESOURCES): it carries no second copy.
#if !defined(KIV_TEXTS_FROM_RESOURCES)
const MessageEntry kMessages[] = {
    {MSG_SELECT_FOLDER, "Select destination folder"},
    {MSG_EXTRACTING, "Extracting %s"},
    {MSG_SKIPPING, "Skipping %s"},
    {MSG_UNEXPECTED_END, "Unexpected end of archive"},
    {MSG_FILE_HEADER_CORRUPT, "The file \"%s\" header is corrupt"},
    {MSG_COMMENT_HEADER_CORRUPT, "The archive comment header is corrupt"},
    {MSG_COMMENT_CORRUPT, "The archive comment is corrupt"},
    {MSG_OUT_OF_MEMORY, "Not enough memory"},
    {MSG_UNKNOWN_METHOD, "Unknown method in %s"},
    {MSG_CANNOT_OPEN, "Cannot open %s"},
    {MSG_CANNOT_CREATE, "Cannot create %s"},
    {MSG_CANNOT_CREATE_FOLDER, "Cannot create folder %s"},
    {MSG_ENCRYPTED_CRC_FAILED, "CRC failed in the encrypted file %s (wrong password ?)"},
    {MSG_CRC_FAILED, "CRC failed in %s"},
    {MSG_PACKED_CRC_FAILED, "Packed data CRC failed in %s"},
    {MSG_WRONG_PASSWORD, "Wrong password for %s"},
    {MSG_WRITE_ERROR, "Write error in the file %s. Probably the disk is full"},
    {MSG_READ_ERROR, "Read error in the file %s"},
    {MSG_CLOSE_ERROR, "File close error"},
    {MSG_VOLUME_ABSENT, "The required volume is absent"},
    {MSG_UNKNOWN_FORMAT, "The archive is either in unknown format or damaged"},
    {MSG_EXTRACTING_FROM, "Extracting from %s"},
    {MSG_NEXT_VOLUME, "Next volume"},
    {MSG_ARCHIVE_HEADER_CORRUPT, "The archive header is corrupt"},
    {MSG_CLOSE, "Close"},
    {MSG_ERROR, "Error"},
    {MSG_ERRORS_ENCOUNTERED, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {MSG_BYTES, "bytes"},
    {MSG_MODIFIED_ON, "modified on"},
    {MSG_FOLDER_NOT_ACCESSIBLE, "folder is not accessible"},
    {MSG_FILES_NOT_CREATED, "Some files could not be created.\nThe information window names each one with the reason"},
    {MSG_FILES_CORRUPT, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {MSG_ALL_FILES, "All files"},
    {MSG_INSTALL_CANCELLED, "The installation was cancelled"},
    {MSG_INSTALL_STOPPED, "The installation stopped because of the error above"},
    {MSG_INSTALLER_DAMAGED, "The installer is damaged.\nPlease download a fresh copy and retry the installation"},
    {MSG_PASSWORD_MAY_BE_WRONG, "Some encrypted files failed their checksum.\nThe password may be wrong: retry the installation with the right password"},
    {MSG_INVALID_STREAM_NAME, "Invalid stream name in %s"},
    {MSG_INTRO_1, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {MSG_INTRO_2, "<li>Use <b>Browse</b> button to select the destination"},
    {MSG_INTRO_3, "folder from the folders tree. It can be also entered"},
    {MSG_INTRO_4, "manually.</lI><br><br>"},
    {MSG_INTRO_5, "<lI>If the destination folder does not exist, it will be"},
    {MSG_INTRO_6, "created automatically before extraction.</lI></ul>"},
};
constexpr int kMessageCount = int(sizeof(kMessages) / sizeof(kMessages[0]));
#else
const MessageEntry* const kMessages = nullptr;
constexpr int kMessageCount = 0;
#endif

// Copies through "%s" so the text is never read as a format; snprintf cuts it to outSize - 1
// characters.
void BuiltinSource(int id, char* out, size_t outSize) {
  const char* text = BuiltinMessageText(id);
  snprintf(out, outSize, "%s", text);
}

// The next conversion of a format from *p on, as what decides its argument (the "*" of width
// and precision, the length and the conversion letter) in kind (16 bytes). False at the end of
// the text; kind "!" for a conversion that never matches.
bool NextConversion(const char** p, char* kind) {
  const char* s = *p;
  for (;;) {
    while (*s && *s != '%') s++;
    if (!*s) {
      *p = s;
      return false;
    }
    // A "%%" prints a percent sign and takes no argument, so it is skipped: in "100%% of %s" the
    // scan stops at "%s".
    if (s[1] == '%') {
      s += 2;
      continue;
    }
    break;
  }
  s++;
  size_t n = 0;
  // Keeps at most 14 characters so kind's 16 bytes always hold the terminator. Only what decides
  // the argument's type is kept: flags and digit widths are skipped, a "*" is kept because it
  // takes an int argument. "%-08.*lu" gives "*lu", and "%5d" gives "d" like "%d".
  auto put = [&](char c) {
    if (n < 14) kind[n++] = c;
  };
  while (*s && strchr("-+ #0'", *s)) s++;
  if (*s == '*') put(*s++);
  while (*s >= '0' && *s <= '9') s++;
  if (*s == '.') {
    s++;
    if (*s == '*') put(*s++);
    while (*s >= '0' && *s <= '9') s++;
  }
  while (*s && strchr("hlLqjzt", *s)) put(*s++);
  char conversion = *s;
  if (conversion && strchr("diouxXeEfFgGaAcsp", conversion)) {
    put(conversion);
    s++;
    kind[n] = 0;
  } else {
    strcpy(kind, "!");  // %n, %1$s, a lone "%", an unknown letter
    // Steps past the unknown character so the scan resumes after it, but never past the
    // terminator.
    if (conversion) s++;
  }
  *p = s;
  return true;
}

}  // namespace

bool SamePlaceholders(const char* source, const char* translated) {
  const char* a = source;
  const char* b = translated;
  for (;;) {
    char kindA[16], kindB[16];
    bool moreA = NextConversion(&a, kindA);
    bool moreB = NextConversion(&b, kindB);
    // A different number of conversions fails: "Cannot open %s" against a translation without "%s"
    // returns false here.
    if (moreA != moreB) return false;
    if (!moreA) return true;
    // A "!" on either side fails: on the source side directly, on the translated side because it
    // cannot equal a real kind.
    if (strcmp(kindA, "!") == 0 || strcmp(kindA, kindB) != 0) return false;
  }
}

const char* BuiltinMessageText(int id) {
  // Linear search; an id not in the table gives "", as does every id when the table is empty.
  for (int i = 0; i < kMessageCount; i++)
    if (kMessages[i].id == id) return kMessages[i].text;
  return "";
}

const MessageEntry* BuiltinMessages(int* count) {
  *count = kMessageCount;
  return kMessages;
}

void MessageSource::SetStringSource(StringSource newSource) { source = newSource; }

void MessageSource::SetTranslator(MessageTranslator newTranslator, const void* context) {
  translator = newTranslator;
  // Clearing the translator also drops its context.
  translatorContext = newTranslator ? context : nullptr;
}

void MessageSource::ClearTranslator(const void* context) {
  // Only the holder of the current context removes the translator, so a caller whose translator
  // was already replaced leaves the new one in place.
  if (translatorContext == context) SetTranslator(nullptr, nullptr);
}

MessageText MessageSource::Text(int id) const {
  MessageText message;
  // Starts empty so a source that writes nothing yields ""; the translator then works on the same
  // 256-byte buffer.
  message.text[0] = 0;
  (source ? source : BuiltinSource)(id, message.text, sizeof(message.text));
  if (translator) translator(translatorContext, message.text, sizeof(message.text));
  return message;
}

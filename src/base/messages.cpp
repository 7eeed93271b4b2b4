#include "base/messages.h"

#include <cstdio>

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
MessageTranslator gTranslator = nullptr;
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
void SetMessageTranslator(MessageTranslator translator) { gTranslator = translator; }

const char* LoadMessage(int id) {
  gRingIndex = (gRingIndex + 1) & 7;
  char* buffer = gRing[gRingIndex];
  buffer[0] = 0;
  gSource(id, buffer, 256);
  if (gTranslator) gTranslator(buffer, 256);
  return buffer;
}

/*
 * Works out the name of the next volume in a set and moves an ArchiveReader onto it when an
 * entry's data continues there. AdvanceVolumeName edits a name in place, either counting in the
 * extension or counting a number in the name located by FindVolumeNumberEnd. ContinueInNextVolume
 * closes the current volume, opens the next one or asks for it, finds the continuing block and
 * hands the new part to the reading PackedSource.
 */
#include "archive/volume.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "base/run_context.h"
#include "base/extract_ui.h"
#include "base/messages.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Start of the file-name part: after the last separator.
char* NamePart(char* name) {
  char* p = name;
  for (char* q = name; *q; q = const_cast<char*>(AdvanceChar(q)))
    if (*q == '\\' || *q == '/' || (*q == ':' && q == name + 1)) p = q + 1;
  return p;
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    // Only a is lowered, so b must be given in lower case.
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    if (x != *b) return false;
  }
  return *a == 0 && *b == 0;
}

}  // namespace

// Returns the index of the volume number's last digit, or 0 when no digit is found. In
// "arc.part01of5.kiv" the last digit is the 5, but an earlier digit in the same dot-separated part
// that lies after the file name's first dot wins, giving the 1 of 01.
size_t FindVolumeNumberEnd(const char* name) {
  size_t len = strlen(name);
  if (len == 0) return 0;
  size_t p = len - 1;
  while (p > 0 && !IsDigit(name[p])) p--;
  if (!IsDigit(name[p])) p = 0;
  // Back over the run of digits to the character before it.
  long q = long(p);
  while (q >= 0 && IsDigit(name[q])) q--;
  const char* fileName = NamePart(const_cast<char*>(name));
  const char* firstDot = FindCharDbcs(fileName, '.');
  for (long i = q; i >= 0 && name[i] != '.'; i--) {
    if (IsDigit(name[i])) {
      if (firstDot && name + i > firstDot) return size_t(i);
      break;
    }
  }
  return p;
}

void AdvanceVolumeName(char* name, bool oldScheme) {
  char* fileName = NamePart(name);
  char* dot = const_cast<char*>(FindLastCharDbcs(fileName, '.'));
  if (!dot) {
    strcat(name, ".kiv");
    dot = const_cast<char*>(FindLastCharDbcs(NamePart(name), '.'));
  } else if (dot[1] == 0 || EqualsNoCase(dot + 1, "exe") || EqualsNoCase(dot + 1, "sfx")) {
    strcpy(dot + 1, "kiv");
  }
  // The old scheme counts in the extension: "kiv" becomes "k00", "k00" is followed by "k01", "k99"
  // becomes "l00" and "999" becomes "A00".
  if (oldScheme) {
    char* ext = dot + 1;
    if (ext[0] == 0 || !IsDigit(ext[1]) || !IsDigit(ext[2])) {
      if (ext[0] == 0) ext[0] = 'k';
      strcpy(ext + 1, "00");
      return;
    }
    for (char* c = ext + 2;; c--) {
      if (IsDigit(*c)) {
        if (++*c <= '9') return;
        if (c == ext) {
          *c = 'A';
          return;
        }
        *c = '0';
      } else {
        ++*c;
        return;
      }
    }
  }
  size_t p = FindVolumeNumberEnd(name);
  if (!IsDigit(name[p])) {
    ++name[p];
    return;
  }
  for (long i = long(p);; i--) {
    if (++name[i] <= '9') return;
    name[i] = '0';
    // A carry past the first digit turns "part9" into "part10"; the insert needs one spare byte in
    // the name's buffer.
    if (i == 0 || !IsDigit(name[i - 1])) {
      // Insert a '1' before the run of digits.
      memmove(name + i + 1, name + i, strlen(name + i) + 1);
      name[i] = '1';
      return;
    }
  }
}

bool ArchiveReader::ContinueInNextVolume(PackedSource* stream, char command) {
  bool serviceBlock = currentType == BlockService;
  EntryHeader& h = serviceBlock ? serviceHeader : fileHeader;
  bool split = (currentType == BlockFile || currentType == BlockService) && (h.flags & FILE_CONTINUES_IN_NEXT);
  uint8_t splitType = currentType;
  bool wasEnd = currentType == BlockEnd;
  // A part's stored CRC is checked only for version 20 and above, and only when it is not
  // 0xFFFFFFFF. A mismatch is shown, but the switch goes on.
  if (stream && split && h.unpackVersion >= 20 && h.dataCrc != 0xFFFFFFFFu && h.dataCrc != stream->PackedCrc()) {
    char shown[kMaxNameChars * 3 + 1];
    OemToAnsi(h.name, shown, sizeof(shown));
    run->Ui().ShowError(name, run->Text(MSG_PACKED_CRC_FAILED).text, shown);
  }
  // The position and names are saved so the old volume can be reopened where it stood if no next
  // volume is found.
  int64_t position = Tell();
  char oldName[kNameSize];
  WChar oldWide[kNameSize];
  memcpy(oldName, name, sizeof(oldName));
  WideCopyTerminated(oldWide, wideName, kNameSize);
  Close();

  char candidate[kNameSize + 8];
  snprintf(candidate, kNameSize, "%s", oldName);
  // Copies stop at kNameSize while the buffers are 8 bytes larger, which leaves room for the name
  // to grow.
  AdvanceVolumeName(candidate, (mainHeader.flags & ARCHIVE_NUMBERED_VOLUMES) == 0);
  bool first = true;
  bool opened = false;
  while (!(opened = DiskFile::Open(candidate, nullptr))) {
    // After the first failure, the old-scheme name is tried once before the user is asked. The
    // user's answer becomes the next name to try.
    if (first) {
      first = false;
      char alternative[kNameSize + 8];
      snprintf(alternative, kNameSize, "%s", oldName);
      AdvanceVolumeName(alternative, true);
      if (DiskFile::Open(alternative, nullptr)) {
        opened = true;
        break;
      }
    }
    char asked[kNameSize];
    snprintf(asked, sizeof(asked), "%s", candidate);
    if (!run->Ui().AskNextVolume(asked)) break;
    snprintf(candidate, kNameSize, "%s", asked);
  }
  if (!opened) {
    // A cancelled prompt is a cancel; a volume that cannot be had is a warning (the entry that
    // needed it is not written, and its data, never read, fails no checksum).
    bool cancelled = run->State().cancelRequest != 0;
    if (!cancelled) {
      run->Ui().ShowError(oldName, run->Text(MSG_VOLUME_ABSENT).text);
      run->Errors().Record(ExitWarning);
    }
    // Reopening and seeking back leaves the reader where it was before the call.
    DiskFile::Open(oldName, oldWide[0] ? oldWide : nullptr);
    Seek(position, SeekBegin);
    if (cancelled) run->Errors().Stop(ExitUserCancel);
    return false;
  }
  if (!Recognize(true)) {
    run->Ui().ShowError(name, run->Text(MSG_UNKNOWN_FORMAT).text);
    run->Errors().Stop(ExitFatal);
    return false;
  }
  char message[kNameSize + 64];
  // Listing and testing read the next volume; only extraction extracts from it.
  bool reading = command == 'L' || command == 'T';
  snprintf(message, sizeof(message), reading ? "Reading %s" : run->Text(MSG_EXTRACTING_FROM).text, NamePart(name));
  run->Ui().ShowMessage(message);
  // For a split entry, the reader looks for a block of the same type; otherwise the next block is
  // read as it comes.
  if (split)
    FindBlock(splitType);
  else
    ReadBlock();
  if (currentType == BlockFile) {
    NormalizeForeignAttributes();
    Seek(DataStart(fileHeader), SeekBegin);
  } else if (currentType == BlockService) {
    Seek(DataStart(serviceHeader), SeekBegin);
  }
  // h refers to the reader's own header, which now holds the new part. After an end block, the
  // stream is told that the set has ended.
  if (stream) stream->ContinueIn(h, wasEnd, GetLength());
  return true;
}

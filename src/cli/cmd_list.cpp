// kiv l: the table of an archive's entries (also of installers and volume sets).
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "base/error_state.h"
#include "cli/commands.h"
#include "cli/console_ui.h"

namespace {

// Names are printed as UTF-8 on every platform (the Windows console is switched to it).
void ShownName(const EntryHeader& h, char* out, size_t size) {
  WChar wide[kMaxNameChars + 1];
  if (h.wideName[0]) {
    WideCopyTerminated(wide, h.wideName, kMaxNameChars + 1);
  } else {
    char ansi[kMaxNameChars * 3 + 1];
    OemToAnsi(h.name, ansi, sizeof(ansi));
    WideFromNarrow(ansi, wide, kMaxNameChars + 1);
  }
  Utf8FromWide(wide, out, size);
#ifndef _WIN32
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
#endif
}

void AttributeText(const EntryHeader& h, char out[8]) {
  uint32_t a = h.attributes;
  bool folder = h.IsFolder();
  out[0] = folder ? 'D' : '.';
  out[1] = (a & 0x01) ? 'R' : '.';
  out[2] = (a & 0x02) ? 'H' : '.';
  out[3] = (a & 0x04) ? 'S' : '.';
  out[4] = (a & 0x20) ? 'A' : '.';
  out[5] = 0;
}

}  // namespace

int RunListCommand(int argc, char** argv) {
  ConsoleUi ui;
  SetExtractUi(&ui);
  const char* archiveName = nullptr;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
      snprintf(ui.givenPassword, sizeof(ui.givenPassword), "%s", argv[++i]);
    } else if (!archiveName) {
      archiveName = argv[i];
    } else {
      fprintf(stderr, "kiv l: unexpected argument %s\n", argv[i]);
      return ExitFatal;
    }
  }
  if (!archiveName) {
    fprintf(stderr, "kiv l: no archive named\n");
    return ExitFatal;
  }
  ArchiveReader reader(ui.givenPassword);
  if (!reader.Open(archiveName)) return Errors().Code() ? Errors().Code() : ExitOpenFailed;
  if (!reader.IsOpen()) return Errors().Code();  // the headers did not decrypt

  ByteBuffer comment;
  if (reader.ReadComment(&comment)) {
    printf("Comment:\n");
    fwrite(comment.data(), 1, comment.size(), stdout);
    if (comment[comment.size() - 1] != '\n') putchar('\n');
    printf("\n");
  }
  printf("Archive: %s%s%s\n", archiveName, reader.isSolid ? " (solid)" : "",
         reader.archiveStart ? " (with module in front)" : "");
  printf(" Attr      Size    Packed Ratio  Modified          Meth  CRC32     Name\n");
  printf("----- --------- --------- -----  ----------------  ----  --------  ----\n");
  uint64_t totalSize = 0, totalPacked = 0;
  int files = 0;
  for (;;) {
    size_t size = reader.ReadBlock();
    if (size == 0) break;
    if (reader.currentType == BlockEnd) {
      if ((reader.endHeader.flags & END_MORE_VOLUMES) && reader.ContinueInNextVolume(nullptr, 'L')) {
        // The volume switch has read the first block of the next volume already.
        if (reader.currentType != BlockFile) {
          reader.SkipBlock();
          continue;
        }
      } else {
        break;
      }
    }
    if (reader.currentType == BlockFile) {
      const EntryHeader& h = reader.fileHeader;
      char name[4096], attr[8];
      ShownName(h, name, sizeof(name));
      AttributeText(h, attr);
      bool continued = (h.flags & FILE_CONTINUED_FROM_PREVIOUS) != 0;
      totalPacked += h.packedSize;
      if (!continued) {
        totalSize += h.unpackedSize;
        if (!h.IsFolder()) files++;
      }
      char ratio[8] = "";
      if (!h.IsFolder() && !continued)
        snprintf(ratio, sizeof(ratio), "%3d%%", h.unpackedSize ? int(h.packedSize * 100 / h.unpackedSize) : 0);
      const TimeRecord& t = h.modificationTime;
      char method[8];
      snprintf(method, sizeof(method), "m%d%s", h.method - 0x30, (h.flags & FILE_SOLID) ? "s" : "");
      printf("%s %9llu %9llu %5s  %04d-%02d-%02d %02d:%02d  %-4s  %08X  %s%s%s%s\n", attr,
             (unsigned long long)h.unpackedSize, (unsigned long long)h.packedSize, ratio, t.year, t.month, t.day,
             t.hour, t.minute, method, h.dataCrc, (h.flags & FILE_ENCRYPTED) ? "*" : "", name,
             continued ? " (continued)" : "", (h.flags & FILE_CONTINUES_IN_NEXT) ? " (continues)" : "");
    }
    reader.SkipBlock();
  }
  printf("----- --------- --------- -----\n");
  printf("      %9llu %9llu %4d%%  %d file%s\n", (unsigned long long)totalSize, (unsigned long long)totalPacked,
         totalSize ? int(totalPacked * 100 / totalSize) : 0, files, files == 1 ? "" : "s");
  return Errors().Code();
}

// kiv l: the table of an archive's entries (also of installers and volume sets), or the same as
// JSON for programs (--json).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "base/run_context.h"
#include "cli/cli_archive.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "crypt/derived_key_cache.h"
#include "extract/file_extractor.h"
#include "extract/name_masks.h"
#include "fs/file_position_keeper.h"
#include "fs/path_names.h"
#include "sys/unix_entry.h"

namespace {

// Names are printed as UTF-8 on every platform (the Windows console is switched to it).
std::string ShownName(const EntryHeader& h) {
  // The wide buffer holds the longest name plus its terminator, and the UTF-8 buffer allows four
  // bytes for each name character plus one for the terminator.
  WChar wide[kMaxNameChars + 1];
  EntryWideName(h, wide);
  char out[kMaxNameChars * 4 + 1];
  Utf8FromWide(wide, out, sizeof(out));
#ifndef _WIN32
  // Outside Windows, stored backslash separators are shown as forward slashes, so dir\a.txt is
  // printed as dir/a.txt.
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
#endif
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char code[8];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(code, sizeof(code), "\\u%04x", c);
      out += code;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

bool StoredOnUnix(const EntryHeader& h) { return h.hostSystem == kHostUnix; }

// Only entries stored on Unix can be links; the kind is read from the kind bits of their
// attributes.
bool IsLink(const EntryHeader& h) {
  return StoredOnUnix(h) && (h.attributes & kUnixKindMask) == kUnixKindLink;
}

// Unix entries get an ls-style string of ten characters; all other hosts get five D/R/H/S/A flags.
std::string AttributeText(const EntryHeader& h) {
  uint32_t a = h.attributes;
  if (StoredOnUnix(h)) {
    char t[11];
    uint32_t kind = a & kUnixKindMask;
    t[0] = h.IsFolder() || kind == kUnixKindFolder ? 'd' : kind == kUnixKindLink ? 'l' : '-';
    const char* letters = "rwxrwxrwx";
    // Position i tests permission bit 8-i, so i=0 tests 0400 (owner read) and i=8 tests 0001. A
    // mode of 0755 gives rwxr-xr-x.
    for (int i = 0; i < 9; i++) t[1 + i] = (a >> (8 - i)) & 1 ? letters[i] : '-';
    // Setuid, setgid and sticky replace the matching x column: the lower-case letter means the x
    // bit is also set and the upper-case letter means it is not. For example, 04644 shows
    // rwSr--r--.
    if (a & 04000) t[3] = (a & 0100) ? 's' : 'S';
    if (a & 02000) t[6] = (a & 0010) ? 's' : 'S';
    if (a & 01000) t[9] = (a & 0001) ? 't' : 'T';
    t[10] = 0;
    return t;
  }
  // The terminator at out[5] cuts the starting literal to the five flags set below. A file with
  // attributes 0x21 shows ".R..A".
  char out[11] = "D.RHSA....";
  out[0] = h.IsFolder() ? 'D' : '.';
  out[1] = (a & 0x01) ? 'R' : '.';
  out[2] = (a & 0x02) ? 'H' : '.';
  out[3] = (a & 0x04) ? 'S' : '.';
  out[4] = (a & 0x20) ? 'A' : '.';
  out[5] = 0;
  return out;
}

// How the data is packed, from the first bit of the entry's stream: "stored", "LZ", "PPM";
// "?" when the data is encrypted. A solid entry continues the previous entry's coder.
const char* MethodKind(ArchiveReader& reader, const EntryHeader& h, const char* previous) {
  // The order of the tests matters. Encrypted data is never read, and a solid entry takes over the
  // previous kind only when that kind was a real coder and not "stored" or "?".
  if (h.IsFolder()) return "";
  if (h.method == kMethodStored) return "stored";
  if (h.flags & FILE_ENCRYPTED) return "?";
  if ((h.flags & FILE_SOLID) && previous[0] && strcmp(previous, "stored") != 0 && strcmp(previous, "?") != 0)
    return previous;
  // With no packed bytes there is nothing to probe.
  if (h.packedSize == 0) return "LZ";
  // Only unpack versions 29 and 36 are probed; any other version gives "?".
  if (h.unpackVersion != 29 && h.unpackVersion != 36) return "?";
  FilePositionKeeper keep(reader);
  if (!reader.TrySeek(reader.DataStart(h), SeekBegin)) return "?";
  uint8_t first = 0;
  if (reader.ReadOnce(&first, 1) != 1) return "?";
  // The high bit of the first data byte picks the coder. A first byte of 0x80 gives "PPM" and 0x7F
  // gives "LZ".
  return (first & 0x80) ? "PPM" : "LZ";
}

// What a decoding pass saw of each entry (kiv l --decode).
struct DecodedEntry {
  std::string storedName;
  // Counts reported by the decoding pass: filters run, LZ table blocks read and PPM blocks read.
  uint32_t filters, lzBlocks, ppmBlocks;
};

void CollectDecoded(void* context, const char* storedName, uint32_t filters, uint32_t lzBlocks, uint32_t ppmBlocks) {
  // The context is the vector that DecodeAll passes as hookContext. Entries are appended in the
  // order the pass decodes them, which is the order the listing later matches against.
  static_cast<std::vector<DecodedEntry>*>(context)->push_back({storedName, filters, lzBlocks, ppmBlocks});
}

// Decodes every entry (checking its CRC) and records what its data used.
// The password asked for on the way stays the run's, for the listing.
int DecodeAll(RunContext& run, const char* archiveName, ConsoleUi* ui, std::vector<DecodedEntry>* decoded) {
  // Turns the run into a test command over every entry (mask "*"), with a hook that collects each
  // decoded entry.
  ExtractOptions& options = run.options;
  snprintf(options.command, sizeof(options.command), "T");
  options.fileMasks.Add("*");
  options.archiveNames.Add(archiveName);
  options.onEntryDecoded = CollectDecoded;
  options.hookContext = decoded;
  bool quiet = ui->quiet;
  // The pass is kept quiet so its output does not mix with the listing; the caller's setting is
  // put back afterwards.
  ui->quiet = true;
  int code = ExtractArchives(run);
  ui->quiet = quiet;
  // Derived keys are wiped once the pass ends; the password itself stays in run.options for the
  // listing.
  DerivedKeyCache::WipeAll();
  return code;
}

// The kind from a decoding pass: "LZ", "PPM" (a solid entry that read no tables of its own
// continues the previous kind), with "+flt" when filters ran on its data.
std::string DecodedKind(const DecodedEntry& e, const std::string& previous) {
  // An entry with both block kinds shows "LZ/PPM". One with none continues the previous kind, and
  // falls back to "LZ" when there is none. For example, filters=2 with no blocks after "PPM" gives
  // "PPM+flt".
  std::string kind = e.ppmBlocks && e.lzBlocks ? "LZ/PPM" : e.ppmBlocks ? "PPM" : e.lzBlocks ? "LZ" : previous;
  if (kind.empty()) kind = "LZ";
  return e.filters ? kind + "+flt" : kind;
}

// The form with seconds uses a T separator (for JSON); the table uses minutes only.
std::string TimeText(const TimeRecord& t, bool seconds) {
  char out[32];
  if (seconds)
    snprintf(out, sizeof(out), "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  else
    snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return out;
}

}  // namespace

// Parses -p VALUE or -pVALUE into the run's password buffer (snprintf truncates it to the buffer),
// plus --json and --decode. A lone "-" counts as a name. The first name is the archive and the
// rest are masks; typedMasks keeps their text as typed for the warnings.
int RunListCommand(RunContext& run, int argc, char** argv) {
  ConsoleUi ui;
  UiInstalled installed(run, &ui);
  char* password = run.options.password;
  const char* archiveName = nullptr;
  bool json = false;
  bool decode = false;
  std::vector<std::string> masks, typedMasks;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "-p") == 0 && i + 1 >= argc) {
      fprintf(stderr, "kiv l: missing value for -p\n");
      return ExitFatal;
    } else if (strcmp(argv[i], "-p") == 0) {
      snprintf(password, sizeof(run.options.password), "%s", argv[++i]);
    } else if (strncmp(argv[i], "-p", 2) == 0 && argv[i][2]) {
      snprintf(password, sizeof(run.options.password), "%s", argv[i] + 2);
    } else if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (strcmp(argv[i], "--decode") == 0) {
      decode = true;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      fprintf(stderr, "kiv l: unknown option %s\n", argv[i]);
      return ExitFatal;
    } else if (!archiveName) {
      archiveName = argv[i];
    } else {
      masks.push_back(MaskFromArgument(argv[i]));
      typedMasks.push_back(argv[i]);
    }
  }
  if (!archiveName) {
    fprintf(stderr, "kiv l: no archive named\n");
    return ExitFatal;
  }
  if (json) ui.quiet = true;  // volume lines would break the JSON
  // A failed probe ends the command with its code before anything is listed.
  int probe = ProbeArchive(run, archiveName);
  if (probe != 0) return probe;
  std::vector<DecodedEntry> decoded;
  // The decoding pass runs first and completely, so its password prompt and errors come before the
  // listing opens the archive.
  int decodeCode = decode ? DecodeAll(run, archiveName, &ui, &decoded) : ExitOk;
  size_t decodedNext = 0;
  std::string previousDecoded;
  // Clears the pass's recorded errors so they do not stop the listing; the pass's code is recorded
  // again after the loop.
  run.Errors().Reset();
  ArchiveReader reader(run);
  // A read error or a cancelled prompt stops the run: the listing ends there, as kiv does.
  bool opened = reader.Open(archiveName);
  run.Errors().EndIfStopped();
  if (!opened) return run.Errors().Code() ? run.Errors().Code() : ExitOpenFailed;
  if (!reader.IsOpen()) return run.Errors().Code();  // the headers did not decrypt

  ByteBuffer comment;
  bool hasComment = reader.ReadComment(&comment);
  run.Errors().EndIfStopped();
  // The comment bytes are taken as they are, with no charset conversion.
  std::string commentText = hasComment ? std::string(reinterpret_cast<const char*>(comment.data()), comment.size()) : "";
  std::string out;
  if (json) {
    // Opens the JSON object and its entries array. The tail written after the loop closes both.
    out = "{\"archive\":" + JsonString(archiveName) + ",\"solid\":" + (reader.IsSolid() ? "true" : "false") +
          ",\"module_in_front\":" + (reader.ArchiveStart() ? "true" : "false") +
          ",\"comment\":" + (hasComment ? JsonString(commentText) : "null") + ",\"entries\":[";
  } else {
    if (hasComment) {
      printf("Comment:\n%s", ShownText(commentText, true).c_str());
      // Finishes the comment's last line when it lacks a newline; the empty line that follows
      // separates it from the archive line.
      if (commentText.back() != '\n') putchar('\n');
      printf("\n");
    }
    printf("Archive: %s%s%s\n", ShownText(archiveName).c_str(), reader.IsSolid() ? " (solid)" : "",
           reader.ArchiveStart() ? " (with module in front)" : "");
    // Sizes get 13 digits: the columns stay aligned up to 10 TB.
    printf("Attributes          Size        Packed Ratio  Modified          Meth    Kind     CRC32     Name\n");
    printf("---------- ------------- ------------- -----  ----------------  ------  -------  --------  ----\n");
  }
  // hits[i] counts the entries that mask i matched. The warnings at the end use it.
  std::vector<int> hits(masks.size(), 0);
  uint64_t totalSize = 0, totalPacked = 0;
  int files = 0, entries = 0;
  // Eight bytes hold the longest kind name, "stored", plus its terminator.
  char previousKind[8] = "";
  for (;;) {
    // A size of 0 ends the listing, whether the archive ended or a read failed.
    size_t size = reader.ReadBlock();
    run.Errors().EndIfStopped();
    if (size == 0) break;
    if (reader.CurrentType() == BlockEnd) {
      bool more = (reader.EndHeader().flags & END_MORE_VOLUMES) != 0;
      // An end block that announces more volumes makes the reader move on to the next volume of
      // the set.
      if (more && reader.ContinueInNextVolume(nullptr, 'L')) {
        // The volume switch has read the first block of the next volume already.
        if (reader.CurrentType() != BlockFile) {
          // Any first block of the next volume that is not an entry is skipped; an entry block
          // falls through to be listed.
          reader.SkipBlock();
          continue;
        }
      } else {
        run.Errors().EndIfStopped();
        if (more) {
          // A set without its next volume: what was listed is not the whole set.
          fprintf(stderr, "kiv l: the volume after %s is missing: the list is incomplete\n",
                  ShownText(reader.Name()).c_str());
          run.Errors().Record(ExitWarning);
        }
        break;
      }
    }
    if (reader.CurrentType() == BlockFile) {
      const EntryHeader& h = reader.FileHeader();
      std::string name = ShownName(h);
      bool continued = (h.flags & FILE_CONTINUED_FROM_PREVIOUS) != 0;
      // A part continued from the previous volume shows the kind of the part before it and leaves
      // previousKind as it is.
      std::string kind = continued ? previousKind : MethodKind(reader, h, previousKind);
      if (!continued && !h.IsFolder()) snprintf(previousKind, sizeof(previousKind), "%s", kind.c_str());
      if (decode && !continued && !h.IsFolder()) {
        // The pass saw the entries in this order; an entry it did not decode keeps its kind.
        if (decodedNext < decoded.size() && decoded[decodedNext].storedName == h.name) {
          const DecodedEntry& e = decoded[decodedNext++];
          if (h.method != kMethodStored) {
            kind = DecodedKind(e, previousDecoded);
            // The "+flt" suffix is cut off before the kind is carried on, so "LZ+flt" passes "LZ"
            // to the next solid entry.
            previousDecoded = kind.substr(0, kind.find('+'));
          }
        }
      }
      // With no masks every entry is listed. Every matching mask counts a hit, even when an
      // earlier mask already matched.
      bool wanted = masks.empty();
      if (!masks.empty()) {
        char ansi[kMaxNameChars * 3 + 1];
        // Matching uses the stored name converted by OemToAnsi, not the UTF-8 name that is shown.
        OemToAnsi(h.name, ansi, sizeof(ansi));
        for (size_t i = 0; i < masks.size(); i++)
          if (MatchMask(masks[i].c_str(), ansi)) wanted = true, hits[i]++;
      }
      if (!wanted) {
        reader.SkipBlock();
        continue;
      }
      // Every listed part adds its packed size. Only the part that starts an entry adds its
      // unpacked size and, for non-folders, counts as a file.
      totalPacked += h.packedSize;
      if (!continued) {
        totalSize += h.unpackedSize;
        if (!h.IsFolder()) files++;
      }
      const TimeRecord& t = h.modificationTime;
      char method[8];
      // The method byte minus 0x30 gives the level digit, so 0x33 prints "m3"; "s" marks a solid
      // entry.
      snprintf(method, sizeof(method), "m%d%s", h.method - 0x30, (h.flags & FILE_SOLID) ? "s" : "");
      bool encrypted = (h.flags & FILE_ENCRYPTED) != 0;
      if (json) {
        char number[256];
        // A comma goes before every entry except the first.
        out += entries++ ? ",\n" : "\n";
        out += "{\"name\":" + JsonString(name);
        out += std::string(",\"type\":\"") + (h.IsFolder() ? "folder" : IsLink(h) ? "link" : "file") + "\"";
        snprintf(number, sizeof(number), ",\"size\":%llu,\"packed\":%llu", (unsigned long long)h.unpackedSize,
                 (unsigned long long)h.packedSize);
        out += number;
        out += ",\"modified\":\"" + TimeText(t, true) + "\"";
        if (h.creationTime.IsSet()) out += ",\"created\":\"" + TimeText(h.creationTime, true) + "\"";
        if (h.accessTime.IsSet()) out += ",\"accessed\":\"" + TimeText(h.accessTime, true) + "\"";
        snprintf(number, sizeof(number), ",\"host\":\"%s\",\"attributes\":%u",
                 StoredOnUnix(h) ? "unix" : h.hostSystem <= 2 ? "windows" : "other", h.attributes);
        out += number;
        if (StoredOnUnix(h)) {
          // The mode is the low twelve attribute bits in octal, so attributes 0100755 give "0755".
          snprintf(number, sizeof(number), ",\"mode\":\"%04o\"", h.attributes & 07777);
          out += number;
        }
        snprintf(number, sizeof(number),
                 ",\"method\":\"%s\",\"level\":%d,\"unpack_version\":%d,\"solid\":%s,\"encrypted\":%s,"
                 "\"crc32\":\"%08X\",\"continued_from_previous\":%s,\"continues_in_next\":%s",
                 h.IsFolder() ? "" : kind.c_str(), h.method - 0x30, h.unpackVersion, (h.flags & FILE_SOLID) ? "true" : "false",
                 encrypted ? "true" : "false", h.dataCrc, continued ? "true" : "false",
                 (h.flags & FILE_CONTINUES_IN_NEXT) ? "true" : "false");
        out += number;
        out += ",\"volume\":" + JsonString(NamePart(reader.Name())) + "}";
      } else {
        char ratio[8] = "";
        if (!h.IsFolder() && !continued)
          snprintf(ratio, sizeof(ratio), "%3d%%", h.unpackedSize ? int(h.packedSize * 100 / h.unpackedSize) : 0);
        printf("%-10s %13llu %13llu %5s  %s  %-6s  %-7s  %08X  %s%s%s%s\n", AttributeText(h).c_str(),
               (unsigned long long)h.unpackedSize, (unsigned long long)h.packedSize, ratio, TimeText(t, false).c_str(),
               method, kind.c_str(), h.dataCrc, encrypted ? "*" : "", ShownText(name).c_str(),
               continued ? " (continued)" : "", (h.flags & FILE_CONTINUES_IN_NEXT) ? " (continues)" : "");
      }
    }
    // Every block is skipped here once it has been handled, including entries that were listed.
    reader.SkipBlock();
  }
  // The decoding pass's code joins the run's errors only now, after the reset before opening.
  if (decodeCode != ExitOk) run.Errors().Record(decodeCode);
  if (json) {
    char tail[256];
    snprintf(tail, sizeof(tail), "\n],\"files\":%d,\"size\":%llu,\"packed\":%llu,\"exit_code\":%d}\n", files,
             (unsigned long long)totalSize, (unsigned long long)totalPacked, run.Errors().Code());
    out += tail;
    // The whole JSON document is written in one call at the end.
    fwrite(out.data(), 1, out.size(), stdout);
  } else {
    printf("---------- ------------- ------------- -----\n");
    // The total ratio works like the per-entry one: 400 packed of 1000 gives 40%.
    printf("           %13llu %13llu %4d%%  %d file%s\n", (unsigned long long)totalSize, (unsigned long long)totalPacked,
           totalSize ? int(totalPacked * 100 / totalSize) : 0, files, files == 1 ? "" : "s");
  }
  // Each mask that matched nothing is named with its typed text and raises the exit code to
  // ExitWarning.
  for (size_t i = 0; i < masks.size(); i++) {
    if (hits[i]) continue;
    fprintf(stderr, "kiv l: no entry matches %s\n", typedMasks[i].c_str());
    run.Errors().Record(ExitWarning);
  }
  return run.Errors().Code();
}

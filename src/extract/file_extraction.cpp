// The file-block branch of the extraction engine: one file or folder entry.
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "archive/service_decoder.h"
#include "base/run_context.h"
#include "base/extract_ui.h"
#include "base/messages.h"
#include "decode/lz_decoder.h"
#include "extract/file_extractor.h"
#include "extract/name_masks.h"
#include "extract/output_creation.h"
#include "fs/file_attributes.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "sys/error_text.h"
#include "sys/fileinfo.h"
#include "sys/unix_entry.h"

namespace {

// Converted names may grow (a single OEM byte can take three bytes in UTF-8); a name that does
// not fit the path buffers afterwards matches no mask.
constexpr size_t kShownName = kMaxNameChars * 3 + 1;

void CopyBounded(char* out, const char* in, size_t outSize) {
  size_t n = strlen(in);
  if (n >= outSize) n = outSize - 1;
  memcpy(out, in, n);
  out[n] = 0;
}

const TimeRecord* TimeIf(int32_t mode, const TimeRecord& record) {
  return mode != 0 && record.IsSet() ? &record : nullptr;
}

uint64_t FileTimeIf(int32_t mode, const TimeRecord& record) {
  return TimeIf(mode, record) ? ToFileTime(record) : 0;
}

}  // namespace

bool FileExtractor::BuildOutputNames(ExtractOptions& options, const char* name,
                                     const WChar* wideName) {
  lastOutputNameW[0] = 0;
  outputPrefixLength = 0;
  bool contained = IsContainedPath(name) && (!wideName || IsContainedPathW(wideName));
  size_t destLength = strlen(options.destination);
  bool needSeparator = destLength > 0 && !IsPathSeparator(options.destination[destLength - 1]);
  size_t length = destLength + (needSeparator ? 1 : 0) + strlen(name);
  if (!contained || length >= sizeof(lastOutputName)) {
    CopyBounded(lastOutputName, name, sizeof(lastOutputName));  // shown in the failure line
    return false;
  }
  memcpy(lastOutputName, options.destination, destLength);
  if (needSeparator) lastOutputName[destLength] = kSysSeparator;
  outputPrefixLength = destLength + (needSeparator ? 1 : 0);
  memcpy(lastOutputName + outputPrefixLength, name, strlen(name) + 1);
  outputRoot = OutputRoot{outputPrefixLength, 0};
  if (!wideName) return true;

  WChar destination[1024];
  if (options.destinationW[0]) {
    WideCopyTerminated(destination, options.destinationW, 1024);
  } else if (!WideFromNarrow(options.destination, destination, 1024)) {
    return false;
  }
  size_t wideDest = WideLength(destination);
  bool wideSeparator = wideDest > 0 && !IsPathSeparator(destination[wideDest - 1]);
  if (wideDest + (wideSeparator ? 1 : 0) + WideLength(wideName) >= 1024) return false;
  WideCopy(lastOutputNameW, destination);
  if (wideSeparator) {
    lastOutputNameW[wideDest] = WChar(kSysSeparator);
    lastOutputNameW[wideDest + 1] = 0;
  }
  WideAppend(lastOutputNameW, wideName);
  outputRoot.wideLength = wideDest + (wideSeparator ? 1 : 0);
  return true;
}

bool FileExtractor::ProcessFileBlock(ExtractOptions& options, ArchiveReader& archive) {
  EntryHeader& h = archive.FileHeader();
  bool testOnly = options.TestOnly();

  // Names: the mask test on the stored name, the output name made safe below the destination.
  char shown[kShownName];
  OemToAnsi(h.name, shown, sizeof(shown));
  bool hasWide = (h.flags & FILE_UNICODE_NAME) != 0;
  bool exact = false;
  bool matched = MatchesMasks(options, shown, hasWide ? h.wideName : nullptr, &exact) != 0;
  char name[kMaxPath];
  CopyBounded(name, shown, sizeof(name));
  WChar wideName[kMaxPath];
  wideName[0] = 0;
  if (hasWide) {
    MakeSafePathW(h.wideName, wideName);
    char converted[kMaxPath];
    if (NarrowFromWide(wideName, converted, sizeof(converted)) && IsValidFileName(converted)) {
      CopyBounded(name, converted, sizeof(name));
    }
  }
  MakeSafePath(name, name);
  ToSystemSeparators(name);
  ToSystemSeparatorsW(wideName);

  if (archive.CurrentIsVolumeLabel()) {
    archive.SkipBlock();  // a label's data (if any) is never read as the next header
    return true;
  }
  if ((h.flags & FILE_HAS_VERSION) && !exact) matched = false;
  entryUnixMode = options.restoreUnixModes && h.hostSystem == kHostUnix ? h.attributes : 0;
  archive.NormalizeForeignAttributes();
  continueInNextVolume = (h.flags & FILE_CONTINUES_IN_NEXT) != 0;
  volumeSwitchFailed = false;

  bool solidSkip = false;
  bool extract = false;
  if (matched || archive.IsSolid()) {
    solidSkip = !matched;
    if (!ctx.Ui().ShowFileLine(name, solidSkip)) return false;
    if ((h.flags & FILE_ENCRYPTED) && !ctx.options.password[0]) {
      if (!ctx.Ui().AskPassword(PasswordForData, name, ctx.options.password)) {
        ctx.Ui().ShowErrorLine(nullptr);
        ctx.Ui().ShowErrorLine(ctx.Text(MSG_WRONG_PASSWORD).text, name);
        passwordRefused = true;
        // Whatever came before, what was asked for was not extracted: never an "OK" end.
        ctx.Errors().Record(ExitUserCancel);
        return false;
      }
    }
    bool namesOk = BuildOutputNames(options, name, hasWide ? wideName : nullptr) || testOnly ||
                   options.toStandardOutput;
    extract = !solidSkip && !(h.flags & FILE_CONTINUED_FROM_PREVIOUS);
    if (h.unpackVersion != 29 && h.unpackVersion != 36 && h.method != kMethodStored) {
      ctx.Ui().ShowError(archiveName, ctx.Text(MSG_UNKNOWN_METHOD).text, name);
      extract = false;
      ctx.Errors().Record(ExitWarning);
    }
    if (archive.CurrentIsDirectory()) {
      if (extract) {
        filesExtracted++;
        if (!testOnly && !options.toStandardOutput) {
          if (namesOk) {
            ExtractFolder(options, archive);
          } else {
            ctx.Ui().ShowError(archiveName, ctx.Text(MSG_CANNOT_CREATE_FOLDER).text, lastOutputName);
            ctx.Errors().Record(ExitCreateFailed);
          }
        }
      }
      if (archive.IsOpen()) archive.SkipBlock();
      return true;
    }
    if (extract && !testOnly && !namesOk) {
      // A name that would leave the destination (or not fit) is refused like a failed create.
      ctx.Errors().ReportCreateFailure(archiveName, lastOutputName);
      ctx.Errors().Record(ExitCreateFailed);
      extract = false;
    }
    ExtractFileData(options, archive, name, extract, solidSkip);
    if (ctx.Errors().Stopped()) return false;
  }

  if (volumeSwitchFailed || !archive.IsOpen()) return false;
  archive.SkipBlock();  // on to the next block, whether or not the data was read
  return true;
}

bool FileExtractor::ExtractFolder(ExtractOptions& options, ArchiveReader& archive) {
  EntryHeader& h = archive.FileHeader();
  SysWalkResult why;
  SysWalk* walk = WalkToOutput(ctx, lastOutputName, lastOutputNameW, outputRoot, true, &why);
  bool created = walk && SysWalkCreateFolder(walk) == 0;
  int createError = created ? 0 : SysLastError();  // before the look at what is there changes it
  bool exists = false;
  if (walk && !created) {
    uint32_t attributes = SysWalkLeafAttributes(walk);
    exists = IsDirectoryAttr(attributes);
    if (attributes != kInvalidAttributes && !exists) {
      // A file or a link has the name: replaced by the folder when the user agrees.
      SysWalkClose(walk);
      bool skipped = false;
      CreateOutput(ctx, nullptr, lastOutputName, h.dosTime, h.unpackedSize, &skipped,
                   lastOutputNameW, &outputRoot);
      if (ctx.Errors().Stopped()) return false;
      walk = WalkToOutput(ctx, lastOutputName, lastOutputNameW, outputRoot, true, &why);
      created = walk && SysWalkCreateFolder(walk) == 0;
      createError = created ? 0 : SysLastError();
    }
  }
  if (created || exists) {
    SysWalkSetLeafAttributes(walk, h.attributes);
    lastOutputValid = true;
    SetDirectoryTimes(walk, TimeIf(options.modificationTimeMode, h.modificationTime),
                      TimeIf(options.creationTimeMode, h.creationTime),
                      TimeIf(options.accessTimeMode, h.accessTime));
  } else {
    ctx.Errors().NoteSystemError(createError);
    ctx.Errors().ShowWithReason(archiveName, ctx.Text(MSG_CANNOT_CREATE_FOLDER).text, lastOutputName);
    ctx.Errors().Record(ExitCreateFailed);
  }
  if (lastOutputValid && (entryUnixMode & kUnixKindMask) == kUnixKindFolder) {
    unixEntries.AddFolder(lastOutputName, outputRoot.length, entryUnixMode,
                          FileTimeIf(options.modificationTimeMode, h.modificationTime),
                          FileTimeIf(options.accessTimeMode, h.accessTime));
  }
  SysWalkClose(walk);
  return lastOutputValid;
}

void FileExtractor::ExtractFileData(ExtractOptions& options, ArchiveReader& archive,
                                    const char* name, bool extract, bool solidSkip) {
  EntryHeader& h = archive.FileHeader();
  bool noOutput = options.TestOnly();
  bool toStdout = options.toStandardOutput && !noOutput;
  // A stored link: its data is the link's text, kept in memory; the link is made at the end.
  bool link = !noOutput && !toStdout && (entryUnixMode & kUnixKindMask) == kUnixKindLink;
  char linkText[kMaxLinkText + 1];
  DiskFile output(&ctx);
  // A file with a stored mode is made no wider than that mode: a private file is never open to
  // others while its data is written.
  uint32_t storedMode = entryUnixMode & (kUnixPermissionBits | (options.keepSpecialBits ? kUnixSpecialBits : 0));
  uint32_t createMode = (entryUnixMode & kUnixKindMask) == kUnixKindFile ? (storedMode & kUnixPermissionBits) : 0666;
  if (extract && link && h.unpackedSize > kMaxLinkText) {
    ctx.Ui().ShowError(archiveName, "Cannot create link %s: its text is too long", name);
    ctx.Errors().Record(ExitCreateFailed);
    extract = false;
  } else if (extract && !noOutput && (link || toStdout)) {
    if (toStdout) output.UseStandardOutput();
  } else if (extract && !noOutput) {
    bool skipped = false;
    if (!CreateOutput(ctx, &output, lastOutputName, h.dosTime, h.unpackedSize, &skipped,
                      lastOutputNameW, &outputRoot, createMode)) {
      if (ctx.Errors().Stopped()) return;
      extract = false;
      if (!skipped) {
        ctx.Errors().NoteSystemError(SysLastError());
        ctx.Errors().ReportCreateFailure(archiveName, lastOutputName);
        ctx.Errors().Record(ExitCreateFailed);
        if (!IsValidFileName(lastOutputName)) {
          ctx.Ui().ShowError(archiveName, ctx.Text(MSG_SILENT_INVALID_NAME).text, lastOutputName);
          // Only the archived part is repaired: the destination stays the one the user chose.
          size_t from = strlen(lastOutputName) < outputPrefixLength ? 0 : outputPrefixLength;
          MakeValidFileName(lastOutputName + from, true);
          lastOutputNameW[0] = 0;
          outputRoot.wideLength = 0;
          if (CreateOutput(ctx, &output, lastOutputName, h.dosTime, h.unpackedSize, &skipped,
                           nullptr, &outputRoot, createMode)) {
            extract = true;
          } else {
            ctx.Errors().NoteSystemError(SysLastError());
            ctx.Errors().ReportCreateFailure(archiveName, lastOutputName);
          }
        }
      }
    }
  }
  if (!extract && archive.IsSolid()) {
    solidSkip = true;
    noOutput = true;
    extract = true;  // decoded and dropped: the solid stream needs it
  }
  if (!extract) return;

  if (!solidSkip) {
    if (!noOutput && !link && !toStdout && output.IsStreamDevice()) {
      ctx.Ui().ShowError(archiveName, ctx.Text(MSG_SILENT_STREAM_DEVICE).text, lastOutputName);
      ctx.Errors().ReportWriteFailure(lastOutputName);
    }
    filesExtracted++;
  }
  bool encrypted = (h.flags & FILE_ENCRYPTED) != 0;
  // With a size not known there is nothing to hold the data to: it runs to the end of its stream
  // and the data checksum decides.
  bool sizeKnown = !h.SizeUnknown();
  int64_t declaredSize = sizeKnown ? int64_t(h.unpackedSize) : 0;
  EntryTarget target;
  target.file = noOutput ? nullptr : &output;
  target.checksum = !solidSkip;
  if (link && !noOutput) {
    target.memory = reinterpret_cast<uint8_t*>(linkText);
    target.memoryRoom = kMaxLinkText;
  }
  EntryReading reading;
  reading.password = ctx.options.password;
  reading.command = commandLetter;
  reading.showProgress = true;
  data.Start(archive, h, target, reading);
  if (sizeKnown && !noOutput && !link && !toStdout && !archive.HeaderDamaged() && h.packedSize > h.unpackedSize / 2048 &&
      (h.unpackedSize < 100000000 || uint64_t(archive.GetLength()) > h.packedSize)) {
    output.Reserve(declaredSize);  // space only: the visible size grows with what is written
  }
  decoder->ResetUsage();
  if (!(h.flags & FILE_CONTINUED_FROM_PREVIOUS)) {
    if (h.method == kMethodStored) {
      CopyStored(data, int64_t(h.unpackedSize), true);
    } else {
      if (!decoder->Decode(h.unpackVersion, (h.flags & FILE_SOLID) != 0, int64_t(h.unpackedSize)))
        ctx.Errors().StopOutOfMemory();
    }
  }
  // The unfinished output is removed with `output`; the run ends at its top level.
  if (ctx.Errors().Stopped()) return;
  if (options.onEntryDecoded && !solidSkip) {
    const LzDecoder::Usage& used = decoder->Used();
    options.onEntryDecoded(options.hookContext, h.name, used.filtersRun, used.lzBlocks, used.ppmBlocks);
  }
  continueInNextVolume = data.Source().ContinuesInNextVolume();
  volumeSwitchFailed = data.Source().VolumeSwitchFailed();
  if (archive.IsOpen()) archive.SkipBlock();

  // After a volume switch the reader holds the last part's header, which has the file's CRC.
  // Data that ends before the size the header declares is as damaged as a wrong checksum.
  bool crcFailed = false;
  bool cutShort = data.Sink().Written() < declaredSize;
  if (volumeSwitchFailed) return;  // said so; the unfinished output is deleted with `output`
  if (!solidSkip && (cutShort || data.Sink().Crc() != archive.FileHeader().dataCrc)) {
    ctx.Ui().ShowError(archiveName, ctx.Text(encrypted ? MSG_ENCRYPTED_CRC_FAILED : MSG_CRC_FAILED).text, name);
    crcFailed = true;
    if (encrypted)
      ctx.Errors().RecordEncryptedChecksumFailure();
    else
      ctx.Errors().Record(ExitBadChecksum);
  }
  if (toStdout) output.Detach();
  if (noOutput || crcFailed || toStdout) return;  // a failed output is deleted with `output`
  if (link) {
    int64_t written = data.Sink().Written();
    size_t length = written < int64_t(kMaxLinkText) ? size_t(written) : size_t(kMaxLinkText);
    linkText[length] = 0;
    const char* relative = lastOutputName + outputPrefixLength;
    if (strlen(linkText) != length || !LinkStaysInside(relative, linkText)) {
      ctx.Ui().ShowError(archiveName, "Not creating link %s -> %s: it leads outside the destination", name,
                     linkText);
      ctx.Errors().Record(ExitWarning);
    } else {
      unixEntries.AddLink(relative, linkText);
    }
    return;
  }
  uint64_t modified = FileTimeIf(options.modificationTimeMode, h.modificationTime);
  uint64_t created = FileTimeIf(options.creationTimeMode, h.creationTime);
  uint64_t accessed = FileTimeIf(options.accessTimeMode, h.accessTime);
  // The stored mode goes to the open file (its name may lead elsewhere by now), after the
  // attributes, which change the write permissions.
  bool unixFile = (entryUnixMode & kUnixKindMask) == kUnixKindFile;
  bool applied = output.ApplyTimesAndAttributes(modified, created, accessed, h.attributes);
  if (!applied) output.ApplyFileTimes(modified, created, accessed);
  bool modeSet = !unixFile || output.SetUnixMode(storedMode);
  output.Close();
  if (!applied && !unixFile) output.SetAttributes(h.attributes);
  if (!modeSet) {
    ctx.Errors().NoteSystemError(SysLastError());
    ctx.Errors().ShowWithReason(archiveName, "Cannot set the mode of %s", lastOutputName);
    ctx.Errors().Record(ExitWarning);
  }
  lastOutputValid = true;
}

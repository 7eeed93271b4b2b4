#include "extract/file_extractor.h"

#include <cstring>
#include <new>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "base/error_state.h"
#include "base/extract_ui.h"
#include "base/messages.h"
#include "decode/lz_decoder.h"
#include "extract/service_blocks.h"
#include "fs/path_names.h"
#include "sys/secure_wipe.h"
#include "sys/walk.h"

FileExtractor::FileExtractor() {
  decoder = LzDecoder::Create(data).release();
  if (!decoder) Errors().ReportOutOfMemory();
  RegisterSecret(password, sizeof(password));
}

FileExtractor::~FileExtractor() {
  delete decoder;
  SecureWipe(password, sizeof(password));
  UnregisterSecret(password);
}

void FileExtractor::Run(ExtractOptions& options) {
  passwordRefused = false;
  commandLetter = options.command[0] ? options.command[0] : 'X';
  options.archiveNames.ToStart();
  while (options.archiveNames.NextCopy(archiveName, archiveNameW, 1024)) ExtractOneArchive(options);
  unixEntries.Finish(options, archiveName);
  if (filesExtracted == 0) {
    if (!passwordRefused) Ui().ShowError(archiveName, LoadMessage(MSG_SILENT_NOTHING_EXTRACTED), archiveName);
    // A cancel that stopped the run (a cancelled prompt, a cancel seen by the file line) is the
    // outcome; the warning for an empty run must not hide it.
    if (::Run().cancelRequest == 1) Errors().Record(ExitUserCancel);
    Errors().Record(ExitWarning);
  }
}

void FileExtractor::ExtractOneArchive(ExtractOptions& options) {
  ArchiveReader* archive = new (std::nothrow) ArchiveReader(options.password);
  if (!archive) Errors().ReportOutOfMemory();
  if (!archive->OpenOrReport(archiveName, archiveNameW[0] ? archiveNameW : nullptr)) {
    Errors().Record(ExitOpenFailed);
    delete archive;
    return;
  }
  if (!archive->Recognize(true)) {
    if (HasExtension(archiveName, "kiv")) Errors().Record(ExitWarning);
    delete archive;
    return;
  }
  if (!archive->IsOpen()) {
    delete archive;
    return;
  }
  data.Source().SetVolumeLength(archive->GetLength());
  masksMatched = 0;
  if (options.password[0]) memcpy(password, options.password, sizeof(password));
  continueInNextVolume = false;
  lastOutputValid = false;
  stopAtNextFile = false;
  allMasksExact = true;
  for (;;) {
    size_t size = archive->ReadBlock();
    if (!ProcessBlock(options, *archive, size)) break;
  }
  delete archive;
}

bool FileExtractor::ProcessBlock(ExtractOptions& options, ArchiveReader& archive, size_t headerSize) {
  if (headerSize == 0) {
    if (!continueInNextVolume) return false;
    if (!archive.ContinueInNextVolume(nullptr, commandLetter)) {
      Errors().Record(ExitWarning);
      return false;
    }
    stopAtNextFile = false;
  }
  switch (archive.CurrentType()) {
    case BlockFile:
      lastOutputValid = false;
      if (stopAtNextFile) return false;  // files after an authenticity block are not extracted
      if (options.fileMasks.Count() <= masksMatched && allMasksExact) return false;
      return ProcessFileBlock(options, archive);
    case BlockOldAuthenticity:
    case BlockOldAuthenticity2:
      stopAtNextFile = true;
      break;
    case BlockService:
      if (strcmp(archive.ServiceHeader().name, "AV") == 0) stopAtNextFile = true;
      if (lastOutputValid) {
        ApplyServiceBlock(options, archive, lastOutputName,
                          lastOutputNameW[0] ? lastOutputNameW : nullptr);
      }
      break;
    case BlockEnd:
      if (!(archive.EndHeader().flags & END_MORE_VOLUMES)) return false;
      if (!archive.ContinueInNextVolume(nullptr, commandLetter)) {
        Errors().Record(ExitWarning);
        return false;
      }
      stopAtNextFile = false;
      archive.Seek(archive.BlockStartOffset(), SeekBegin);  // read the new volume's block again
      return true;
    default:
      break;
  }
  archive.SkipBlock();
  return true;
}

int ExtractArchives(ExtractOptions& options) {
  Errors().Reset();
  FileExtractor* extractor = new (std::nothrow) FileExtractor();
  if (!extractor) Errors().ReportOutOfMemory();
  extractor->Run(options);
  delete extractor;
  SysWalkReleaseHeld();
  return Errors().Code();
}

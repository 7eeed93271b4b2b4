#include "extract/file_extractor.h"

#include <cstring>
#include <new>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "base/run_context.h"
#include "base/extract_ui.h"
#include "base/messages.h"
#include "decode/lz_decoder.h"
#include "extract/service_blocks.h"
#include "fs/path_names.h"
#include "sys/walk.h"

FileExtractor::FileExtractor(RunContext& run) : ctx(run), data(run) {
  decoder = LzDecoder::Create(data).release();
  if (!decoder) ctx.Errors().StopOutOfMemory();
}

FileExtractor::~FileExtractor() { delete decoder; }

RunResult FileExtractor::Run() {
  ExtractOptions& options = ctx.options;
  passwordRefused = false;
  commandLetter = options.command[0] ? options.command[0] : 'X';
  options.archiveNames.ToStart();
  while (!ctx.Errors().Stopped() && options.archiveNames.NextCopy(archiveName, archiveNameW, 1024))
    ExtractOneArchive(options);
  // A stopped run ends here; its top level ends the process.
  if (ctx.Errors().Stopped()) return RunResult::Stopped;
  unixEntries.Finish(ctx, archiveName);
  if (ctx.Errors().Stopped()) return RunResult::Stopped;
  if (filesExtracted == 0) {
    if (!passwordRefused) ctx.Ui().ShowError(archiveName, ctx.Text(MSG_SILENT_NOTHING_EXTRACTED).text, archiveName);
    // A cancel that stopped the run (a cancelled prompt, a cancel seen by the file line) is the
    // outcome; the warning for an empty run must not hide it.
    if (ctx.State().cancelRequest == 1) ctx.Errors().Record(ExitUserCancel);
    ctx.Errors().Record(ExitWarning);
  }
  return ctx.Errors().Code() == ExitOk ? RunResult::Ok : RunResult::Damaged;
}

void FileExtractor::ExtractOneArchive(ExtractOptions& options) {
  ArchiveReader* archive = new (std::nothrow) ArchiveReader(ctx);
  if (!archive) {
    ctx.Errors().StopOutOfMemory();
    return;
  }
  if (!archive->OpenOrReport(archiveName, archiveNameW[0] ? archiveNameW : nullptr)) {
    ctx.Errors().Record(ExitOpenFailed);
    delete archive;
    return;
  }
  if (!archive->Recognize(true)) {
    if (!ctx.Errors().Stopped() && HasExtension(archiveName, "kiv")) ctx.Errors().Record(ExitWarning);
    delete archive;
    return;
  }
  if (!archive->IsOpen()) {
    delete archive;
    return;
  }
  data.Source().SetVolumeLength(archive->GetLength());
  continueInNextVolume = false;
  lastOutputValid = false;
  stopAtNextFile = false;
  for (;;) {
    size_t size = archive->ReadBlock();
    if (!ProcessBlock(options, *archive, size) || ctx.Errors().Stopped()) break;
  }
  delete archive;
}

bool FileExtractor::ProcessBlock(ExtractOptions& options, ArchiveReader& archive, size_t headerSize) {
  if (headerSize == 0) {
    if (!continueInNextVolume) return false;
    if (!archive.ContinueInNextVolume(nullptr, commandLetter)) {
      ctx.Errors().Record(ExitWarning);
      return false;
    }
    stopAtNextFile = false;
  }
  switch (archive.CurrentType()) {
    case BlockFile:
      lastOutputValid = false;
      if (stopAtNextFile) return false;  // files after an authenticity block are not extracted
      // Every entry is looked at, even when each mask named one entry that was found: an
      // archive may hold the same name twice, and a mask takes every entry it matches.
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
        ctx.Errors().Record(ExitWarning);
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

int RunExtraction(RunContext& run) {
  run.Errors().Reset();
  FileExtractor* extractor = new (std::nothrow) FileExtractor(run);
  if (!extractor) {
    run.Errors().StopOutOfMemory();
    return run.Errors().Code();
  }
  extractor->Run();
  delete extractor;
  run.ReleaseWalks();
  return run.Errors().Code();
}

int ExtractArchives(RunContext& run) {
  int code = RunExtraction(run);
  run.Errors().EndIfStopped();
  return code;
}

// The extraction engine: walks the archives named in the options block by block and extracts,
// or (command "T") decodes and checks, every wanted entry. Each entry's data flows through one
// PackedStream, started for the entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/packed_stream.h"
#include "base/extract_options.h"
#include "extract/output_creation.h"
#include "extract/unix_entries.h"
#include "sys/codepage.h"

class ArchiveReader;
class DiskFile;
class LzDecoder;
class RunContext;

// How a run ended, for its caller: the exit code and the lines are in the run's ErrorState and
// user interface; the top level turns a stop into the process's end.
enum class RunResult {
  Ok,       // nothing went wrong
  Damaged,  // something could not be extracted or was damaged (warnings, checksums, creates)
  Stopped,  // a failure the run could not go on after (a read or write error, a cancel, memory)
};

class FileExtractor {
 public:
  explicit FileExtractor(RunContext& run);
  ~FileExtractor();
  FileExtractor(const FileExtractor&) = delete;
  FileExtractor& operator=(const FileExtractor&) = delete;

  // The whole run over the run's options.
  RunResult Run();
  // The archive named by archiveName / archiveNameW.
  void ExtractOneArchive(ExtractOptions& options);
  // Handles the block just read; true to go on with the next one.
  bool ProcessBlock(ExtractOptions& options, ArchiveReader& archive, size_t headerSize);

  LzDecoder* decoder = nullptr;
  int32_t filesExtracted = 0;   // folders and files given output in the whole run
  char archiveName[1024] = {};
  WChar archiveNameW[1024] = {};
  char password[128] = {};
  bool lastOutputValid = false;
  bool stopAtNextFile = false;
  char lastOutputName[1024] = {};
  WChar lastOutputNameW[1024] = {};
  bool passwordRefused = false;
  char commandLetter = 'X';
  bool continueInNextVolume = false;  // the last file entry goes on in the next volume
  bool volumeSwitchFailed = false;

 private:
  RunContext& ctx;
  PackedStream data;  // the current entry's, started for each
  bool ProcessFileBlock(ExtractOptions& options, ArchiveReader& archive);
  bool ExtractFolder(ExtractOptions& options, ArchiveReader& archive);
  // Moves the data of the current file entry; false when the archive must end.
  void ExtractFileData(ExtractOptions& options, ArchiveReader& archive, const char* name,
                       bool extract, bool solidSkip);
  bool BuildOutputNames(ExtractOptions& options, const char* name, const WChar* wideName);

  size_t outputPrefixLength = 0;  // the destination's part of lastOutputName
  OutputRoot outputRoot;          // the same for the narrow and the wide name
  uint32_t entryUnixMode = 0;     // of the current entry when it was stored on Unix, else 0
  DeferredUnixEntries unixEntries;
};

// Runs one extraction over run.options.archiveNames with a fresh error state and returns the
// exit code (the value the run's ErrorState holds at the end). A run that was stopped (a read or
// write failure, a cancel, no memory) has returned all the way here: RunExtraction leaves the
// stop to the caller, ExtractArchives ends the process with it.
int RunExtraction(RunContext& run);
int ExtractArchives(RunContext& run);

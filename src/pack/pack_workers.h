// Packing on several threads (kiv a -mt N). Workers read files ahead of the thread that writes
// the archive: outside solid streams each packs whole files with its own encoder; in a solid
// stream, whose files must go through one encoder in order, they read the next files and work
// out their checksums, PPM trials and filters. The writing thread takes the results in the
// files' order, so the archive's bytes are the same for any number of threads. Files larger
// than the read buffer and standard input stay with the writing thread (packed piece by piece).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/pack_inputs.h"
#include "pack/pack_job.h"
#include "pack/packer.h"
#include "sys/file.h"

// A file (or standard input) read for packing, through the platform's calls alone: workers
// open files beside the writing thread.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  bool Open(const PackItem& item);
  // Fills buffer with up to count bytes; fewer only at the end of the input. -1 on a read error.
  int64_t Read(uint8_t* buffer, size_t count);

 private:
  SysHandle handle = kInvalidHandle;
  bool stdinInput = false;
};

// One file's way through the packer: what reading it found, and what a worker made of it.
struct PackTask {
  const PackItem* item = nullptr;
  InputFile input;
  bool openFailed = false;
  int openError = 0;
  std::vector<uint8_t> data;  // the bytes read (let go once packed)
  size_t have = 0;
  bool readFailed = false;
  int readError = 0;
  // Read whole: the file ended within the limit. Otherwise data holds its first bytes and
  // input stays open for the rest (packed piece by piece).
  bool whole = false;
  // A whole file whose size differed from the listing: read is the count to tell.
  bool changed = false;
  uint64_t changedRead = 0;
  uint32_t crc = 0;           // of a whole file's bytes, when done is set
  bool done = false;          // a worker has read it (and packed or analysed it)
  bool packed = false;        // result holds its packed bytes, not yet encrypted
  bool packFailed = false;
  PackedData result;
  bool analysed = false;      // hints hold what Pack needs to know in advance
  PackHints hints;
};

// Opens and reads the item: whole when it holds at most wholeLimit bytes (then whether its size
// held is checked too), else its first wholeLimit + 1 bytes with the input left open.
void LoadTask(const PackItem& item, size_t wholeLimit, PackTask* task);

// The number of threads -mt asks for, within what memory allows for the options' encoders.
int PackThreads(const PackOptions& options);

class PackWorkers {
 public:
  // options: as the writing thread's packer has them (solid or not decides the workers' part).
  PackWorkers(const std::vector<PackItem>& items, const PackOptions& options, size_t wholeLimit);
  ~PackWorkers();
  // Starts up to count workers, each with its encoder ready; the number that started (none:
  // the writing thread packs alone).
  int Start(int count);
  // The task of items[index], read and packed or analysed, or null when the item is left to
  // the writing thread, or when progress says the run is cancelled while it waits. Items must be
  // taken in their order.
  std::unique_ptr<PackTask> Take(size_t index, PackProgress* progress);

 private:
  struct Worker;
  static void Run(void* worker);
  void RunTask(Worker& worker, PackTask* task);
  // Queues the items ahead while the limits of tasks and bytes in flight allow (lock held).
  void Dispatch(size_t from);

  const std::vector<PackItem>& items;
  const PackOptions& options;
  size_t wholeLimit;
  std::vector<std::unique_ptr<Worker>> workers;
  struct Shared;
  std::unique_ptr<Shared> shared;
};

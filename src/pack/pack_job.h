// Builds an archive from collected inputs: chooses the method per file, compresses (solid or
// not), encrypts, and hands the packed bytes to the archive writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_inputs.h"

class RunContext;

struct PackOptions {
  int level = 3;                  // 0 stored, 1..5 compressed
  bool solid = false;
  bool keepOrder = false;         // solid: pack the items as given (else OrderForSolid's order)
  std::string password;           // empty: no encryption
  bool encryptHeaders = false;
  int cryptVersion = 36;          // 29 or 36
  uint64_t volumeSize = 0;
  bool oldVolumeNames = false;
  std::vector<uint8_t> comment;   // archive comment (an installer's script)
  std::vector<uint8_t> prefix;    // bytes before the archive (the module and translation block)
  bool filters = true;            // let the compressor choose filters by content
  int ppmOrder = 0;               // 0: choose; -1: never; otherwise force PPM with this order
  int ppmMemoryMb = 0;            // 0: default
  bool storeSecurity = false;     // "ACL" blocks: owner, group and access list of each entry
  bool storeStreams = false;      // "STM" blocks: the named data streams of each entry
  // Store each entry's modification time only (installers: a file installed is created and
  // accessed when it is installed, and on Unix the nearest thing to a creation time is the
  // inode's change time); else creation and access times too.
  bool onlyModificationTime = false;
  InputOptions inputs;            // links, exclusions (kiv a, kiv sfx)
  std::string stdinName;          // kiv a: one entry of this name read from standard input
  int volumeDigits = 1;           // digits of the numbers in name.part1.kiv
  // Files up to this size are read whole and packed in one go; larger ones (and standard input
  // beyond it) are read into a buffer of this size and packed piece by piece, so that memory
  // stays the same for any file size (at least 1 MB).
  size_t readBuffer = size_t(16) << 20;
  // Threads that pack (pack_workers.h): 0 one per processor (at most 8), 1 this thread alone.
  // Fewer start where memory would not hold each one's encoder; the archive is the same.
  int threads = 0;
  // Decode every packed file before the archive is committed and compare it with the input
  // (PackCheck); a file that does not decode back is packed again at a lower level, with a
  // warning.
  bool verify = true;
  // For the tests of that verification: a byte of every file packed at the run's level is
  // changed before it is checked, as a coder fault would (never set outside tests).
  bool damageForTests = false;
};

class PackProgress {
 public:
  virtual ~PackProgress() = default;
  virtual void OnItem(const PackItem& item) {}
  virtual void OnItemDone(const PackItem& item, uint64_t packedSize) {}
  // count more bytes of the inputs' data were read and packed.
  virtual void OnBytes(uint64_t count) {}
  virtual void OnError(const char* text) {}
  // Asked between files and pieces: true stops the run ("Cancelled", code 255, nothing left).
  virtual bool Cancelled() { return false; }
};

// Writes the archive; returns an exit code (0 on success). An existing archive of the same name
// (one file, without a module in front or encrypted headers) is added to: its entries are taken
// over as they are, except those that items of the same name replace (a solid archive's entries
// are decoded and packed again, keeping their stored names, times and attributes, into one solid
// stream with the new files). The new archive is written beside it and renamed over it when
// complete. Any other existing file is left alone.
int RunPack(RunContext& run, const std::string& archiveName, const std::vector<PackItem>& items, const PackOptions& options,
            PackProgress* progress);

// What an extraction on Unix finishes after the last file: symbolic links stored in the archive
// are created only then (no entry of the run can be written through one of them), and only when
// they lead to a place inside the destination and their target passes through no other link
// (a chain such as "up -> .." with "x -> up/../.." would otherwise leave it); folders get their stored modes and times only
// then (a read-only folder must still take its files, and every file written into a folder
// changes its time).
#pragma once
#include <cstdint>

#include "archive/byte_buffer.h"

class RunContext;

// A link's text is at most this long.
constexpr uint64_t kMaxLinkText = 4095;

// true when the link `target`, placed at `linkPath` ("/" or "\" separated, relative to the
// destination, already made safe), leads to a place inside the destination: it is relative, and
// its ".." never climbs above the destination's top.
bool LinkStaysInside(const char* linkPath, const char* target);

class DeferredUnixEntries {
 public:
  // path: the folder's full output path, of which the first rootLength characters are the
  // destination (the rest is walked without following links when the folder is finished).
  void AddFolder(const char* path, size_t rootLength, uint32_t mode, uint64_t modificationTime,
                 uint64_t accessTime);
  // relativePath: below the destination; the link is made when the run ends.
  void AddLink(const char* relativePath, const char* target);
  // Makes the links, then sets the folders' modes and times (deepest first); failures are
  // shown and recorded like other create failures.
  void Finish(RunContext& run, const char* archiveName);

 private:
  // Makes the links in the order stored; false when the run stopped.
  bool MakeLinks(RunContext& run, const char* archiveName);
  void FinishFolders(RunContext& run, const char* archiveName);

  ByteBuffer folders;  // per folder: mode (4), two times (8 each), root length (4), the path with its zero
  ByteBuffer links;    // per link: the relative path and the target, each with its zero
};

// Walks the paths named on the command line: folders are recursed, and every item is stored
// relative to the parent of the path that named it. On Unix symbolic links are stored as links
// unless they are to be followed, FIFOs, sockets and devices are passed over, and what cannot be
// read or stored as it stands is reported.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sys/codepage.h"

struct PackItem {
  std::string path;           // name for the system calls
  std::u16string wideName;    // wide form for the system calls on Windows (may be empty)
  std::u16string archiveName; // name inside the archive, '\' separated
  bool folder = false;
  uint64_t size = 0;
  uint32_t attributes = 0x20; // Windows-style attributes
  uint32_t unixMode = 0;      // kind and permission bits on Unix (0 elsewhere)
  bool link = false;          // a symbolic link stored as one: its data is linkTarget
  std::string linkTarget;
  bool fromStdin = false;     // the data is read from standard input
  uint64_t writeTime = 0, creationTime = 0, accessTime = 0;  // 100 ns since 1601 UTC
};

struct InputOptions {
  bool followLinks = false;               // store what links lead to (loops are detected)
  std::vector<std::string> excludeMasks;  // "/" or "\" separated; a mask without a folder
                                          // part is also tried on every name's last part
};

// Two names of one file or folder (the same identity where the system has one; else the same
// full path).
bool SameFile(const std::string& a, const std::string& b);

// Appends the items of every path; false (with the failing path in *badPath) when one is missing.
// Problems that leave an item out or change its name are added to *warnings (one line each).
bool CollectInputs(const std::vector<std::string>& paths, std::vector<PackItem>* items, std::string* badPath,
                   const InputOptions& options = InputOptions(), std::vector<std::string>* warnings = nullptr);

// The order in which a solid archive packs the items: similar data close together, so that the
// coder's window (4 MB) holds a file's relatives when it packs it, and the coder switches seldom
// between text (which may go to PPM) and the rest. Folders come first, as listed; then the files
// by kind, read from their first bytes: text, other data, then programs and libraries (x86 code
// under one filter); within a kind by extension (case-blind), then by archive name (a folder's
// files stay together). Links and standard input count as text. The order depends only on the
// names and contents, so archives stay reproducible. A file that cannot be read sorts with other
// data (its error is reported when it is packed).
void OrderForSolid(std::vector<PackItem>* items);

// true when the archive name (a '\' separated path) is excluded by one of the masks.
bool IsExcluded(const std::u16string& archiveName, const std::vector<std::string>& masks);

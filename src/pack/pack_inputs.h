// Walks the paths named on the command line: folders are recursed, and every item is stored
// relative to the parent of the path that named it.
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
  uint64_t writeTime = 0, creationTime = 0, accessTime = 0;  // 100 ns since 1601 UTC
};

// Appends the items of every path; false (with the failing path in *badPath) when one is missing.
bool CollectInputs(const std::vector<std::string>& paths, std::vector<PackItem>* items, std::string* badPath);

// Folder search: the entries of a folder that match a mask with "*" and "?" in its last part.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

// One entry found. Only the entry's own name is given, without the folder part.
struct SysFoundEntry {
  char name[1024];
  WChar wideName[1024];
  uint64_t size;
  uint32_t attributes;  // see sys/fileinfo.h
  uint64_t creationTime, accessTime, writeTime;  // 100 ns units since 1601-01-01 UTC
  char shortName[14];   // the 8.3 alias, empty when the system has none
};

// System error values a search reports.
constexpr uint32_t kSearchFileNotFound = 2;
constexpr uint32_t kSearchPathNotFound = 3;
constexpr uint32_t kSearchNoMoreFiles = 18;

using SysSearch = void*;

// Starts a search. The wide mask (or the narrow one widened) is searched with the wide calls
// where the system has them. Null on failure, with the system's error in *error.
SysSearch SysFindFirst(const char* mask, const WChar* wideMask, SysFoundEntry* entry,
                       uint32_t* error, bool* usedWide);
bool SysFindNext(SysSearch search, SysFoundEntry* entry, uint32_t* error);
void SysFindClose(SysSearch search);

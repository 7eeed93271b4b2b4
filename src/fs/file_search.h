// Looking up one file and walking a folder.
#pragma once
#include <cstdint>

#include "fs/path_names.h"
#include "fs/time_record.h"
#include "sys/codepage.h"
#include "sys/dir.h"

struct FoundFileInfo {
  char name[kMaxPath];        // folder part of the mask followed by the found name
  WChar wideName[kMaxPath];   // the same; empty when the path is plain printable ASCII
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;           // modification time
  bool isDirectory;
  TimeRecord modificationTime, creationTime, accessTime;
  char shortName[14];         // the 8.3 alias, if the system has one
  uint32_t rawCreation[2], rawAccess[2], rawWrite[2];  // file times as found (UTC), low then high
  bool searchError;           // failed for another reason than a missing name or the end
};

// Fills findData from the one entry of name; false at once for a name with wildcards.
bool LookUpFile(const char* name, const WChar* wideName, FoundFileInfo* findData);

class DirectoryScanner {
 public:
  DirectoryScanner() = default;
  ~DirectoryScanner();
  DirectoryScanner(const DirectoryScanner&) = delete;
  DirectoryScanner& operator=(const DirectoryScanner&) = delete;

  // The next Next starts a new search.
  void SetPattern(const char* mask, const WChar* wideMask = nullptr);
  // Entries other than "." and ".."; false when the mask is empty or nothing more is found.
  bool Next(FoundFileInfo* findData);
  // Entries Next passed over because their path did not fit a path buffer (or had no form in
  // the system's character set), since the last SetPattern.
  int Unusable() const { return unusable; }

 private:
  int unusable = 0;
  char mask[kMaxPath] = {};
  WChar wideMask[kMaxPath] = {};
  bool first = true;
  bool wideSearch = false;
  SysSearch search = nullptr;
};

// What the engine extracts and how: the options record of a run and its name lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

// A growable list of names, each with an optional wide form.
class NameList {
 public:
  NameList() = default;
  ~NameList();
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // Appends name, and wideName when it is given and not empty.
  void Add(const char* name, const WChar* wideName = nullptr);
  void ToStart();
  // The next name and its wide form (null when it has none); false at the end.
  bool Next(const char** name, const WChar** wideName);
  // Next, copied into buffers of maxLength characters (the wide one emptied when there is none).
  bool NextCopy(char* buffer, WChar* wideBuffer, size_t maxLength);
  void Clear();
  int Count() const { return count; }

 private:
  char* narrow = nullptr;
  size_t narrowUsed = 0, narrowCapacity = 0;
  WChar* wide = nullptr;
  size_t wideUsed = 0, wideCapacity = 0;
  uint32_t* index = nullptr;
  size_t indexUsed = 0, indexCapacity = 0;
  int count = 0;
  size_t readCursor = 0, wideCursor = 0, indexCursor = 0;
};

// Names match masks with their case where the system's names have one (Unix), and without it
// on Windows, whose file names do not.
#ifdef _WIN32
constexpr bool kNamesMatchCase = false;
#else
constexpr bool kNamesMatchCase = true;
#endif

struct ExtractOptions {
  ExtractOptions();
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
  ~ExtractOptions();

  // Everything empty, then the defaults.
  void Reset();
  // Wipes the password.
  void ClearPassword();
  // The run only decodes and checks, writing nothing (command letter "T").
  bool TestOnly() const { return command[0] == 'T' || command[0] == 't'; }

  char command[16];         // first letter: "X" extract with paths, "T" test
  NameList fileMasks;
  bool masksMatchCase = kNamesMatchCase;
  NameList archiveNames;
  char password[128];
  char destination[1024];   // prefix of every output path
  WChar destinationW[1024]; // its wide form; when empty, destination widened
  bool restoreSecurity;
  int32_t modificationTimeMode;  // non-zero: set the modification time
  int32_t creationTimeMode;
  int32_t accessTimeMode;
  // When set (one counter per mask, owned by the caller): every mask that matches an entry's
  // name counts it, so that masks which matched nothing can be named afterwards.
  int32_t* maskHits;
  // Entries stored on Unix get their modes back, and their symbolic links are made as links
  // (when they stay inside the destination); set by kiv where the system has Unix modes.
  bool restoreUnixModes;
  bool keepSpecialBits;     // also setuid, setgid and sticky
  bool toStandardOutput;    // file data goes to standard output; nothing is created
  // Called after each file entry's data went through (listings that tell how data was packed):
  // the stored name, and what the decoder used for it (nothing for stored data).
  void (*onEntryDecoded)(void* context, const char* storedName, uint32_t filtersRun, uint32_t lzBlocks,
                         uint32_t ppmBlocks);
  void* hookContext;
};

// Getting an output file (or, for a folder entry, a free path) where something may already exist.
#pragma once
#include <cstdint>

#include "base/extract_options.h"
#include "sys/codepage.h"
#include "sys/walk.h"

class DiskFile;
class RunContext;
struct SysWalk;

// The trusted part of an output name: the destination the user chose (or a folder the user
// typed), as characters of the narrow and of the wide name. Everything after it is walked one
// folder at a time and never through a link (sys/walk.h).
struct OutputRoot {
  size_t length = 0;
  size_t wideLength = 0;
};

// The walk to the folder of name below root (see sys/walk.h); null with the reason in *result.
SysWalk* WalkToOutput(RunContext& run, const char* name, const WChar* wideName, OutputRoot root, bool create,
                      SysWalkResult* result);

// Resolves a collision at name through the user's replace answer and creates file there (fresh:
// whatever stood under the name is removed first, never written through), making missing
// folders and clearing a read-only attribute when the first attempt fails. Without a file, an
// existing file at name is deleted instead. name is a 1024-byte buffer that a rename rewrites;
// wideName (may be null) is then cleared (a new name is a name in the same folder). Fails, as a
// file that cannot be created, when a folder below the root is a link. skipped: the user chose
// not to replace. unixMode: what the file is made with where files have Unix modes.
bool CreateOutput(RunContext& run, DiskFile* file, char* name, uint32_t dosTime,
                  uint64_t size, bool* skipped, WChar* wideName, OutputRoot* root,
                  uint32_t unixMode = 0666);
// When name exists only as the short (8.3) alias of a file with another long name, moves that
// file away and back so that it gets another alias; true when it did.
bool FreeShortNameAlias(RunContext& run, const char* name, const WChar* wideName);

// Getting an output file (or, for a folder entry, a free path) where something may already exist.
#pragma once
#include <cstdint>

#include "base/extract_options.h"
#include "sys/codepage.h"

class DiskFile;

// Resolves a collision at name through the user's replace answer and creates file there (fresh:
// whatever stood under the name is removed first, never written through), making missing
// folders and clearing a read-only attribute when the first attempt fails. Without a file, an
// existing file at name is deleted instead. name is a 1024-byte buffer that a rename rewrites;
// wideName (may be null) is then cleared. skipped: the user chose not to replace.
bool CreateOutput(ExtractOptions& options, DiskFile* file, char* name, uint32_t dosTime,
                  uint64_t size, bool* skipped, WChar* wideName);
// When name exists only as the short (8.3) alias of a file with another long name, moves that
// file away and back so that it gets another alias; true when it did.
bool FreeShortNameAlias(const char* name, const WChar* wideName);

// Extra data that service blocks carry for the entry just extracted.
#pragma once

#include "base/extract_options.h"
#include "sys/codepage.h"

class ArchiveReader;

// Applies the service block just read to the output at path. Security descriptors and streams are
// not restored by this build: every block is passed over.
void ApplyServiceBlock(ExtractOptions& options, ArchiveReader& archive, const char* path,
                       const WChar* widePath);

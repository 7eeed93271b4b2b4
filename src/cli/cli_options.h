// Options shared by the commands that create archives (kiv a, kiv sfx).
#pragma once
#include <string>
#include <vector>

#include "pack/pack_job.h"

// Parses "[options] ARCHIVE PATHS..." (kiv a) or "[options] PATHS..." when archive is null.
// Understands: -m0..-m5, -s, --keep-order, -p PASSWORD, -hp PASSWORD ("-" asks without echo), -v SIZE[k|m|g],
// --old-volume-names, -z FILE (comment), --crypt-version 29|36, --no-filters, -mc:ppm[,ORDER[,MEMORY_MB]], -mc:lz,
// -mt N, -q.
// Unknown options are reported; returns false on an error.
bool ParsePackArguments(int argc, char** argv, PackOptions* options, std::string* archive,
                        std::vector<std::string>* paths, bool* quiet, const char* command);
// Size with an optional k/m/g suffix; 0 on a malformed value.
unsigned long long ParseSize(const char* text);
// Reads a password line from the terminal without echo into a fixed buffer (never a growing
// one that leaves copies behind): at most 127 bytes are kept, the rest of the line is read and
// dropped. The line's full length, or -1 when the input ended before anything was read.
int ReadPasswordFromTerminal(const char* prompt, char password[128]);

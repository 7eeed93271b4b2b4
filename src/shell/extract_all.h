// The installation's one extraction run over the module's own archive.
#pragma once

#include "sys/codepage.h"

class RunContext;

// Extracts everything the module's own file (archive, and its wide form when known) holds into
// destination, a full path, with run's options (its password kept). False, with nothing done,
// when the destination does not fit an output path.
bool ExtractAll(RunContext& run, const char* archive, const WChar* archiveW, const char* destination);

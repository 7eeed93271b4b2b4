// Which archive entries a run wants: the file masks of the options against entry names.
#pragma once

#include "base/extract_options.h"
#include "sys/codepage.h"

struct EntryHeader;

// 1-based position of the first mask that matches the entry's name, or 0; exact is set when
// that mask equals the name. Names of 1024 bytes or more (wide: characters) match nothing.
// The case counts as options.masksMatchCase says.
int MatchesMasks(ExtractOptions& options, const EntryHeader& header, bool* exact);
int MatchesMasks(ExtractOptions& options, const char* name, const WChar* wideName, bool* exact);
// A mask naming a folder matches everything inside it; wildcards may stand in the last part
// (or anywhere, compared over the whole name). Entries whose name begins with "__kiv_" are
// never matched by a wildcard mask.
bool MatchMask(const char* mask, const char* name, bool matchCase = kNamesMatchCase);
// "*" and "?" over one name; "*." takes names without an extension.
bool MatchWildcard(const char* mask, const char* name, bool matchCase = kNamesMatchCase);

// What the commands that read archives (l, t, x) share.
#pragma once
#include <string>
#include <vector>

class RunContext;

// Checks that name opens and holds an archive. Otherwise shows the reason ("Cannot open x: ..."
// or "x: The archive is either in unknown format or damaged") through the run's user interface
// and returns the exit code (6); 0 when it is an archive. Nothing is asked (no password prompt)
// and nothing recorded.
int ProbeArchive(RunContext& run, const char* name);

// kiv t's check of what no entry covers: a comment (an installer's script) that fails its
// checksum is damage as much as a file that does, and so is an installer (any volume) whose bytes
// fail their integrity record. Shows the line and records ExitBadChecksum.
void TestArchiveRecords(RunContext& run, const char* name);

// A mask as the user typed it, in the archive's form: "/" separates folders like "\".
std::string MaskFromArgument(const char* argument);

// Text for the terminal with control characters (C0, DEL and the C1 range, which terminals also
// obey) escaped as \n, \t, \r, \xHH or \u00HH, so that a stored name cannot move the cursor,
// fake lines or change the terminal. keepLines leaves line breaks and tabs alone (comments).
std::string ShownText(const std::string& text, bool keepLines = false);

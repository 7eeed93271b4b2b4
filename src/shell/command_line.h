// The module's command line: the parameter tail and the silent switch.
#pragma once

// Fills tail (1024 bytes) with what follows the program name, from its first blank or slash on
// (empty when only blanks follow), and returns true when the tail holds the silent switch:
// "-s" at the start or after a blank, or "/s" anywhere, followed by the end or a blank, outside
// double quotes (either letter case).
bool ParseCommandLine(const char* commandLine, char* tail);

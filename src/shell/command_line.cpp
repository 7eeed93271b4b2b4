/*
 * Splits the module's command line into the parameter tail and a silent flag: the program name,
 * quoted or bare, is skipped, and the copied rest is scanned for the switch.
 */
#include "shell/command_line.h"

#include <cstring>

bool ParseCommandLine(const char* commandLine, char* tail) {
  tail[0] = 0;
  if (!commandLine) return false;
  const char* p = commandLine;
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (!p) return false;
  }
  while (*p && *p != ' ' && *p != '/') p++;
  if (!*p) return false;
  size_t n = strlen(p);
  if (n > 1023) n = 1023;
  memcpy(tail, p, n);
  tail[n] = 0;
  bool silent = false;
  int quotes = 0;
  // Each quote raises the count, so while it is odd the scan is inside quotes; " /s" counts as the
  // switch, but "/s" inside quotes does not.
  for (size_t i = 0; tail[i]; i++) {
    if (tail[i] == '"') quotes++;
    if (quotes & 1) continue;
    char c = tail[i];
    bool switchChar = c == '/' || (c == '-' && (i == 0 || tail[i - 1] == ' '));
    if (switchChar && (tail[i + 1] == 's' || tail[i + 1] == 'S') && (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      silent = true;
      break;
    }
  }
  if (strspn(tail, " ") == strlen(tail)) tail[0] = 0;
  return silent;
}

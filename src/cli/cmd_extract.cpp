// kiv x and kiv t.
#include <cstdio>

#include "cli/commands.h"

int RunExtractCommand(int argc, char** argv, bool test) {
  fprintf(stderr, "kiv %s: the extraction engine is not part of this build yet\n", test ? "t" : "x");
  return 2;
}

// kiv: creates, lists, tests and extracts Kiv archives, and builds installers.
#include <cstdio>
#include <cstring>

#include "archive/charset.h"
#include "cli/commands.h"
#include "crypt/crc32.h"

void PrintUsage() {
  printf(
      "kiv %s - Kiv archives and Zolvex SFX installers\n"
      "\n"
      "usage:\n"
      "  kiv a [options] ARCHIVE PATHS...   create an archive (folders are recursed)\n"
      "  kiv l ARCHIVE [-p PASSWORD]        list the entries and the comment\n"
      "  kiv t ARCHIVE [-p PASSWORD]        decode every entry and check its CRC\n"
      "  kiv x ARCHIVE [-o DIR] [-p PASSWORD] [-y|-n] [-q] [MASKS...]\n"
      "                                     extract (into DIR, default the current folder)\n"
      "  kiv sfx -o SETUP.EXE [--script FILE] [--lang FILE] [options] PATHS...\n"
      "                                     build an installer (see kiv sfx --help)\n"
      "\n"
      "options of a and sfx:\n"
      "  -m0 .. -m5          store, or compress from fastest to smallest (default -m3)\n"
      "  -s                  solid: one compressed stream across all files\n"
      "  -p PASSWORD         encrypt file data (AES-128); \"-p -\" asks without echo\n"
      "  -hp PASSWORD        encrypt file data and headers (names are hidden too)\n"
      "  --crypt-version N   29 or 36 (default 36)\n"
      "  -v SIZE[k|m|g]      split into volumes of SIZE bytes (name.part1.kiv, ...)\n"
      "  --old-volume-names  name volumes .kiv, .k00, .k01, ...\n"
      "  -z FILE             archive comment from FILE\n"
      "  -mc:ppm[,O[,M]]     compress text with PPM of order O (2..64) and M MB of model\n"
      "  -mc:lz              never use PPM\n"
      "  --no-filters        do not apply the executable, delta, bitmap and audio filters\n"
      "  --acl               store each entry's owner, group and access list (Windows)\n"
      "  --streams           store each entry's named data streams (Windows)\n"
      "  -q                  quiet\n"
      "\n"
      "options of x:\n"
      "  -y                  replace existing files without asking\n"
      "  -n                  never replace existing files\n"
      "  --acl               restore stored owners, groups and access lists (Windows)\n"
      "                      (stored streams are always restored on Windows)\n"
      "\n"
      "exit codes: 0 ok, 1 warning, 2 fatal error, 3 CRC error, 5 write error, 6 open error,\n"
      "            8 out of memory, 9 create error, 255 cancelled\n",
      KIV_VERSION);
}

#ifdef _WIN32
#include <windows.h>
#include <cstdlib>
// Arguments as UTF-16 from the system, passed on in the system code page.
static char** NarrowArguments(int argc, wchar_t** wargv) {
  char** argv = static_cast<char**>(calloc(size_t(argc) + 1, sizeof(char*)));
  for (int i = 0; i < argc; i++) {
    int n = WideCharToMultiByte(CP_ACP, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    argv[i] = static_cast<char*>(malloc(size_t(n) + 1));
    WideCharToMultiByte(CP_ACP, 0, wargv[i], -1, argv[i], n, nullptr, nullptr);
  }
  return argv;
}
static int KivMain(int argc, char** argv);
int wmain(int argc, wchar_t** wargv) {
  SetConsoleOutputCP(CP_UTF8);
  return KivMain(argc, NarrowArguments(argc, wargv));
}
static int KivMain(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
  BuildCrc32Table();
  BuildLeadByteTable();
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    PrintUsage();
    return argc < 2 ? 2 : 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("kiv %s\n", KIV_VERSION);
    return 0;
  }
  const char* command = argv[1];
  if (strcmp(command, "a") == 0) return RunAddCommand(argc - 2, argv + 2);
  if (strcmp(command, "l") == 0) return RunListCommand(argc - 2, argv + 2);
  if (strcmp(command, "x") == 0) return RunExtractCommand(argc - 2, argv + 2, false);
  if (strcmp(command, "t") == 0) return RunExtractCommand(argc - 2, argv + 2, true);
  if (strcmp(command, "sfx") == 0) return RunSfxCommand(argc - 2, argv + 2);
  fprintf(stderr, "kiv: unknown command %s (try kiv --help)\n", command);
  return 2;
}

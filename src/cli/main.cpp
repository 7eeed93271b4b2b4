// kiv: creates, lists, tests and extracts Kiv archives, and builds installers.
#include <cstdio>
#include <cstring>
#include <new>
#ifndef _WIN32
#include <csignal>
#endif

#include "archive/charset.h"
#include "base/run_context.h"
#include "base/extract_options.h"
#include "cli/commands.h"
#include "crypt/crc32.h"

void PrintUsage(FILE* to) {
  fprintf(to,
      "kiv %s - Kiv archives and Zolvex SFX installers\n"
      "\n"
      "usage:\n"
      "  kiv a [options] ARCHIVE PATHS...   create an archive (folders are recursed), or add to an\n"
      "                                     existing one (entries of the same name are replaced;\n"
      "                                     a solid one is packed again with the new files)\n"
      "  kiv a [options] --stdin-name NAME ARCHIVE\n"
      "                                     store standard input as the entry NAME\n"
      "  kiv l ARCHIVE [-p PASSWORD] [--json] [--decode] [MASKS...]\n"
      "                                     list the entries and the comment (--json for programs;\n"
      "                                     --decode decodes and checks every entry to tell\n"
      "                                     filtered data: Kind LZ+flt, PPM+flt)\n"
      "  kiv t ARCHIVE [-p PASSWORD] [MASKS...]\n"
      "                                     decode the entries and check their CRCs\n"
      "  kiv x ARCHIVE [-o DIR] [-p PASSWORD] [-y|-n] [-q] [--stdout] [MASKS...]\n"
      "                                     extract (into DIR, default the current folder)\n"
      "  kiv sfx -o SETUP.EXE [--script FILE] [--lang FILE] [options] PATHS...\n"
      "                                     build an installer (see kiv sfx --help)\n"
      "\n"
      "  MASKS name entries as kiv l shows them (odd/run.sh, docs, *.txt, docs/*.md); a mask\n"
      "  that matches nothing is named and makes the exit code 1. A mask takes every entry it\n"
      "  matches; %s\n"
      "\n"
      "options of a and sfx:\n"
      "  -m0 .. -m5          store, or compress from fastest to smallest (default -m3)\n"
      "  -s                  solid: one compressed stream across all files, taken grouped by\n"
      "                      kind (text, other data, programs; then by extension and name)\n"
      "  --keep-order        solid: pack the files in the order given (folders walked by name)\n"
      "  -mt N               pack with N threads (1..16; default: one per processor, at most 8,\n"
      "                      fewer where memory is short); the archive is the same for any N\n"
      "  -p PASSWORD         encrypt file data (AES-128); \"-p -\" asks without echo\n"
      "  -hp PASSWORD        encrypt file data and headers (names are hidden too)\n"
      "  --crypt-version N   29 or 36 (default 36)\n"
      "  -v SIZE[k|m|g]      split into volumes of SIZE bytes (name.part1.kiv, ...; numbered\n"
      "                      with as many digits as the set may need)\n"
      "  --old-volume-names  name volumes .kiv, .k00, .k01, ...\n"
      "  -z FILE             archive comment from FILE\n"
      "  -mc:ppm[,O[,M]]     compress text with PPM of order O (2..64) and M MB of model\n"
      "  -mc:lz              never use PPM\n"
      "  --no-filters        do not apply the executable, delta, bitmap and audio filters\n"
      "  --no-verify         do not decode what was packed before the archive is committed (by\n"
      "                      default a file whose packed data does not decode back to it is\n"
      "                      packed again at a lower level or stored, with a warning)\n"
      "  --acl               store each entry's owner, group and access list (Windows)\n"
      "  --streams           store each entry's named data streams (Windows)\n"
      "  -L, --follow-links  store what symbolic links lead to (loops are detected and skipped);\n"
      "                      by default a link is stored as a link\n"
      "  -x MASK             leave out names matching MASK (a mask without a folder part is\n"
      "                      tried on every name's last part); -x@FILE takes masks from FILE\n"
      "  @FILE               read the paths to pack from FILE, one per line\n"
      "  -q                  quiet\n"
      "  On Unix, modes are stored; FIFOs, sockets and devices are skipped with a warning; a name\n"
      "  holding a \\ is stored with _ instead (with a warning). Warnings make the exit code 1.\n"
      "  The archive is written beside its name and renamed when complete: a failed run leaves\n"
      "  the old file as it was. A file that is not an archive is never overwritten.\n"
      "\n"
      "options of x:\n"
      "  -y                  replace existing files without asking\n"
      "  -n                  never replace existing files (they are listed as kept; success)\n"
      "  Without -y or -n a terminal is asked; with nothing to ask, existing files are kept\n"
      "  and the exit code is 1.\n"
      "  --stdout, -so       write the entries' data to standard output (messages go to stderr)\n"
      "  --keep-special-bits restore setuid, setgid and sticky bits too\n"
      "  On Unix, stored modes are restored; stored links are made at the end, and only when\n"
      "  they lead to a place inside the destination.\n"
      "  --acl               restore stored owners, groups and access lists (Windows)\n"
      "                      (stored streams are always restored on Windows)\n"
      "\n"
      "exit codes: 0 ok, 1 warning, 2 fatal error, 3 CRC error, 5 write error, 6 open error,\n"
      "            8 out of memory, 9 create error, 255 cancelled\n",
      KIV_VERSION,
      kNamesMatchCase ? "names match with their case (cs/a.txt is not cs/A.txt)"
                      : "names match without their case, as Windows names do");
}

// kiv a, l, t and x with --help (or -h) among their options, before a "--": the usage.
// (kiv sfx has its own.)
bool AsksForHelp(int argc, char** argv) {
  if (strcmp(argv[1], "a") && strcmp(argv[1], "l") && strcmp(argv[1], "t") && strcmp(argv[1], "x")) return false;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) return false;
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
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
#ifndef _WIN32
  // A file that reaches the file-size limit is a write error like a full disk (code 5, the
  // unfinished output removed), not a signal that ends the process on the spot.
  signal(SIGXFSZ, SIG_IGN);
#endif
  BuildLeadByteTable();
  // Memory that runs out anywhere ends the run as the engine's own allocations do: the line
  // "Not enough memory", unfinished outputs removed, exit code 8.
  std::set_new_handler([] { EndOutOfMemory(); });
  // The usage asked for goes to standard output (exit 0); without a command it is a usage error
  // (standard error, exit 2).
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || AsksForHelp(argc, argv)) {
    PrintUsage(stdout);
    return 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("kiv %s\n", KIV_VERSION);
    return 0;
  }
  const char* command = argv[1];
  int code = 2;
  RunContext run;
  if (strcmp(command, "a") == 0) {
    code = RunAddCommand(run, argc - 2, argv + 2);
  } else if (strcmp(command, "l") == 0) {
    code = RunListCommand(run, argc - 2, argv + 2);
  } else if (strcmp(command, "x") == 0) {
    code = RunExtractCommand(run, argc - 2, argv + 2, false);
  } else if (strcmp(command, "t") == 0) {
    code = RunExtractCommand(run, argc - 2, argv + 2, true);
  } else if (strcmp(command, "sfx") == 0) {
    code = RunSfxCommand(run, argc - 2, argv + 2);
  } else {
    fprintf(stderr, "kiv: unknown command %s (try kiv --help)\n", command);
  }
  // A failure that stopped the run (a read or write error, a cancel) ends it here: unfinished
  // outputs are removed and the stop's code is the exit code.
  run.Errors().EndIfStopped();
  return code;
}

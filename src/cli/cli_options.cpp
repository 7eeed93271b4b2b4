/*
 * Turns the packing commands' arguments into PackOptions. It also holds the helpers that parsing
 * needs: a size parser, readers for comment files and list files, and a password prompt. The
 * prompt turns echo off and holds the end signals, so a Ctrl+C during the prompt takes effect only
 * after the terminal is restored. ParsePackArguments walks argv once. A password that must be
 * asked for is read only after every argument has been seen. The 127-byte limit is checked last,
 * whichever way the password came.
 */
#include "cli/cli_options.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "archive/disk_file.h"
#include "cli/cancel_signal.h"
#include "sys/secure_wipe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>

#include <csignal>
#include <unistd.h>
#endif

unsigned long long ParseSize(const char* text) {
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  if (end == text) return 0;
  // OR-ing 0x20 folds an upper-case suffix to lower case, and the terminator still matches no
  // case. "4m" gives 4 << 20 = 4194304, "10kb" and "10K" give 10240, and "12x" or "k" give 0.
  switch (*end | 0x20) {
    case 'k': v <<= 10; end++; break;
    case 'm': v <<= 20; end++; break;
    case 'g': v <<= 30; end++; break;
    default: break;
  }
  if ((*end | 0x20) == 'b') end++;
  return *end == 0 ? v : 0;
}

namespace {

#ifndef _WIN32
// The handler writes it and the prompt reads it after the read loop. It holds the number of the
// last signal caught, or 0 for none.
volatile sig_atomic_t gHeldSignal = 0;
void OnHeldSignal(int number) { gHeldSignal = number; }
#endif

// While held, SIGINT, SIGTERM and SIGHUP are noted and interrupt a read (no restart); Release
// puts the former handling back and raises a noted signal again under it.
class HeldSignals {
 public:
#ifdef _WIN32
  void Hold() {}
  bool Caught() const { return false; }
  void Release() {}
#else
  void Hold() {
    // The flag is reset first, so a signal left from an earlier hold does not count. action starts
    // zeroed, which leaves SA_RESTART off.
    gHeldSignal = 0;
    struct sigaction action = {};
    action.sa_handler = OnHeldSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCount; i++) {
      // A signal is not taken over if its former handling could not be read or was ignored.
      // held[i] marks the signals that Release must put back.
      held[i] = sigaction(kNumbers[i], nullptr, &former[i]) == 0 && former[i].sa_handler != SIG_IGN &&
                sigaction(kNumbers[i], &action, nullptr) == 0;
    }
  }
  bool Caught() const { return gHeldSignal != 0; }
  void Release() {
    for (int i = 0; i < kCount; i++)
      if (held[i]) sigaction(kNumbers[i], &former[i], nullptr);
    // Clearing held means a second Release, such as the destructor's after an explicit call,
    // restores nothing twice.
    for (bool& h : held) h = false;
    int caught = gHeldSignal;
    gHeldSignal = 0;
    // raise runs under the restored handling, so the signal has its usual effect only once the
    // former handlers are back.
    if (caught) raise(caught);
  }
  ~HeldSignals() { Release(); }

 private:
  static constexpr int kCount = 3;
  static constexpr int kNumbers[kCount] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction former[kCount] = {};
  bool held[kCount] = {};
#endif
};

}  // namespace

int ReadPasswordFromTerminal(const char* prompt, char password[128]) {
  fprintf(stderr, "%s", prompt);
  fflush(stderr);
  HeldSignals held;
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool console = GetConsoleMode(in, &mode) != 0;
  if (console) SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
#else
  termios saved{};
  // Only a terminal whose settings could be read gets echo off and held signals. Piped input is
  // read as it comes.
  bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
  // The end signals (Ctrl+C among them) only interrupt the read while echo is off: the terminal
  // gets its echo back first, then the signal has its usual effect.
  if (terminal) {
    held.Hold();
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also throws away input typed before the prompt, so early keystrokes do not become
    // part of the password.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
#endif
  // Wiping first zeroes every byte past the typed length. AskNewPassword's 128-byte comparison
  // depends on this.
  SecureWipe(password, 128);
  int length = 0;
  int c = EOF;
  bool any = false;
  // (A cancel that came just before the prompt is not waited through.)
  while (!CancelAsked() && (c = fgetc(stdin)) != EOF) {
    // Because of any, a bare Enter returns 0, which differs from the -1 given for input that ended
    // at once.
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    // Bytes past 127 are counted but not stored, so the return value can exceed 127. For example,
    // a 130-byte line keeps 127 bytes and returns 130.
    if (length < 127) password[length] = char(c);
    length++;
  }
  // After a cancel, c can still hold the last byte read, so it is cleared before the function
  // returns.
  c = 0;
#ifdef _WIN32
  if (console) SetConsoleMode(in, mode);
#else
  if (terminal) tcsetattr(0, TCSAFLUSH, &saved);
  // A caught signal cut the read short. The error flag fgetc set is cleared so that later reads of
  // stdin work, and the result is -1, as for ended input.
  if (held.Caught()) {
    clearerr(stdin);
    any = false;
  }
#endif
  fputc('\n', stderr);
  held.Release();  // (a caught signal takes effect here, the terminal as it was)
  return any ? length : -1;
}

namespace {

bool ReadFileBytes(const char* name, std::vector<uint8_t>* out) {
  DiskFile f(nullptr);
  if (!f.Open(name)) return false;
  int64_t length = f.GetLength();
  // Lengths that could not be read and files over 64 MiB (64 << 20) are refused. An empty file
  // succeeds without any read.
  if (length < 0 || length > (64 << 20)) return false;
  out->resize(size_t(length));
  return length == 0 || f.Read(out->data(), out->size()) == int(length);
}

// Lines of a list file (paths or masks); empty lines are passed over. "-" reads standard input.
bool ReadListFile(const char* name, std::vector<std::string>* out) {
  FILE* f = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
  if (!f) return false;
  std::string line;
  int c;
  while ((c = fgetc(f)) != EOF) {
    // A NUL byte ends a line just as a newline does, and a CR before it is dropped, so CRLF lists
    // and NUL-separated lists both work.
    if (c == '\n' || c == 0) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out->push_back(line);
      line.clear();
    } else {
      line.push_back(char(c));
    }
  }
  // The last line may have no line end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) out->push_back(line);
  if (f != stdin) fclose(f);
  return true;
}

bool AskNewPassword(std::string* password) {
  char first[128], again[128];
  int length = ReadPasswordFromTerminal("Enter password: ", first);
  // The returned length is the whole line's, so anything over 127 means bytes were dropped. A
  // result of 0 or -1 falls through and leaves same false.
  if (length > 127) {
    fprintf(stderr, "Passwords are at most 127 bytes\n");
    SecureWipe(first, sizeof(first));
    return false;
  }
  // The second prompt runs only after a nonempty first one. Both buffers were wiped before
  // reading, so comparing all 128 bytes is exact: "abc" against "abd" differs at the third byte.
  bool same = length > 0 && ReadPasswordFromTerminal("Repeat password: ", again) == length &&
              memcmp(first, again, 128) == 0;
  if (length > 0 && !same) fprintf(stderr, "The passwords do not match\n");
  if (same) {
    // One allocation of the final size: no reallocated copy is left on the heap.
    password->reserve(128);
    password->assign(first, size_t(length));
  }
  SecureWipe(first, sizeof(first));
  SecureWipe(again, sizeof(again));
  return same;
}

}  // namespace

// Options and operands may be mixed. The first operand becomes the archive when archive is
// non-null, and the rest become paths. After "--", even "-x" or "@list" are taken as paths.
bool ParsePackArguments(int argc, char** argv, PackOptions* options, std::string* archive,
                        std::vector<std::string>* paths, bool* quiet, const char* command) {
  bool askPassword = false;
  bool optionsDone = false;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (!optionsDone && a[0] == '-' && a[1] != 0) {
      if (strcmp(a, "--") == 0) {
        optionsDone = true;
      } else if (a[1] == 'm' && a[2] >= '0' && a[2] <= '5' && a[3] == 0) {
        // Only -m0 to -m5 match here. "-m6" and "-m10" fall through every later test and end as
        // unknown options.
        options->level = a[2] - '0';
      } else if (strncmp(a, "-mt", 3) == 0 && (a[3] || i + 1 < argc)) {
        // -mt N or -mtN: threads that pack (1: this one alone).
        const char* value = a[3] ? a + 3 : argv[++i];
        char* end = nullptr;
        long n = strtol(value, &end, 10);
        if (end == value || *end != 0 || n < 1 || n > 16) {
          fprintf(stderr, "kiv %s: -mt takes a number of threads from 1 to 16\n", command);
          return false;
        }
        options->threads = int(n);
      } else if (strcmp(a, "-s") == 0) {
        options->solid = true;
      } else if (strcmp(a, "--keep-order") == 0) {
        options->keepOrder = true;
      } else if (strcmp(a, "--no-verify") == 0) {
        options->verify = false;
      } else if (strcmp(a, "-q") == 0) {
        *quiet = true;
      } else if (strncmp(a, "-hp", 3) == 0 || strncmp(a, "-p", 2) == 0) {
        // -p PASSWORD, -pPASSWORD, or "-p -" to be asked without echo; -hp also hides the names.
        size_t skip = a[1] == 'h' ? 3 : 2;
        if (skip == 3) options->encryptHeaders = true;
        // With no value attached, the next argument is taken. When there is no next argument, "-"
        // is assumed, so a trailing "-p" prompts for the password.
        const char* value = a[skip] ? a + skip : i + 1 < argc ? argv[++i] : "-";
        if (strcmp(value, "-") == 0) {
          askPassword = true;
        } else if (!*value) {
          // An empty password would encrypt nothing: the archive would be written in the clear.
          fprintf(stderr, "kiv %s: %s takes a password (\"%s -\" asks for one); an empty one encrypts nothing\n",
                  command, skip == 3 ? "-hp" : "-p", skip == 3 ? "-hp" : "-p");
          return false;
        } else {
          options->password = value;
        }
      } else if (strcmp(a, "-v") == 0 && i + 1 < argc) {
        options->volumeSize = ParseSize(argv[++i]);
        if (options->volumeSize == 0) {
          fprintf(stderr, "kiv %s: bad volume size %s\n", command, argv[i]);
          return false;
        }
      } else if (strncmp(a, "-v", 2) == 0 && a[2]) {
        options->volumeSize = ParseSize(a + 2);
        if (options->volumeSize == 0) {
          fprintf(stderr, "kiv %s: bad volume size %s\n", command, a + 2);
          return false;
        }
      } else if (strcmp(a, "--old-volume-names") == 0) {
        options->oldVolumeNames = true;
      } else if (strcmp(a, "-z") == 0 && i + 1 < argc) {
        if (!ReadFileBytes(argv[++i], &options->comment)) {
          fprintf(stderr, "kiv %s: cannot read comment file %s\n", command, argv[i]);
          return false;
        }
      } else if (strcmp(a, "--crypt-version") == 0 && i + 1 < argc) {
        // atoi gives 0 for text that is not a number, and 0 then fails the check below.
        options->cryptVersion = atoi(argv[++i]);
        if (options->cryptVersion != 29 && options->cryptVersion != 36) {
          fprintf(stderr, "kiv %s: --crypt-version takes 29 or 36\n", command);
          return false;
        }
      } else if (strcmp(a, "--acl") == 0) {
        options->storeSecurity = true;
      } else if (strcmp(a, "--streams") == 0) {
        options->storeStreams = true;
      } else if (strcmp(a, "-L") == 0 || strcmp(a, "--follow-links") == 0) {
        options->inputs.followLinks = true;
      } else if (strncmp(a, "-x", 2) == 0 && (a[2] || i + 1 < argc)) {
        const char* value = a[2] ? a + 2 : argv[++i];
        // A value that begins with "@" names a list file of masks, and "-x@-" reads them from
        // standard input.
        if (value[0] == '@') {
          if (!ReadListFile(value + 1, &options->inputs.excludeMasks)) {
            fprintf(stderr, "kiv %s: cannot read the exclusion list %s\n", command, value + 1);
            return false;
          }
        } else {
          options->inputs.excludeMasks.push_back(value);
        }
      } else if (strcmp(a, "--stdin-name") == 0 && i + 1 < argc) {
        options->stdinName = argv[++i];
      } else if (strcmp(a, "--no-filters") == 0) {
        options->filters = false;
      } else if (strcmp(a, "-mc:lz") == 0) {
        options->ppmOrder = -1;
      } else if (strncmp(a, "-mc:ppm", 7) == 0) {
        int order = 6, memory = 0;
        // sscanf leaves the defaults for fields that are missing. "-mc:ppm" gives order 6 and
        // memory 0, "-mc:ppm,8" gives order 8, and "-mc:ppm,8,64" gives order 8 with 64.
        if (a[7] == ',') sscanf(a + 8, "%d,%d", &order, &memory);
        if (order < 2 || order > 64 || memory < 0 || memory > 256) {
          fprintf(stderr, "kiv %s: -mc:ppm[,ORDER 2..64[,MEMORY 1..256 MB]]\n", command);
          return false;
        }
        options->ppmOrder = order;
        options->ppmMemoryMb = memory;
      } else {
        fprintf(stderr, "kiv %s: unknown option %s\n", command, a);
        return false;
      }
      continue;
    }
    // The archive test comes first, so a first operand such as "@x" is taken as the archive's name
    // and not as a list file.
    if (archive && archive->empty()) {
      *archive = a;
    } else if (a[0] == '@' && a[1] && !optionsDone) {
      if (!ReadListFile(a + 1, paths)) {
        fprintf(stderr, "kiv %s: cannot read the list file %s\n", command, a + 1);
        return false;
      }
    } else {
      paths->push_back(a);
    }
  }
  // A password given on the command line wins over "-p -" in either order, because the prompt runs
  // only when no password is set yet.
  if (askPassword && options->password.empty() && !AskNewPassword(&options->password)) return false;
  // This limit also covers a password typed on the command line. The prompt path has already
  // stopped anything longer.
  if (options->password.size() > 127) {
    fprintf(stderr, "kiv %s: passwords are at most 127 bytes\n", command);
    return false;
  }
  return true;
}

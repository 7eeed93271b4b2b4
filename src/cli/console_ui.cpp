/*
 * Implements the console side of the extraction UI: file lines, a percent bar and prompts.
 * ShowFileLine only holds a file's name in pendingName, and FlushFileLine prints it when the next
 * event arrives, so AskReplace can replace it with a "Keeping" line when the file is kept. The bar
 * is drawn in place after a carriage return and is erased by ClearProgress before any other line
 * is printed. Prompts go to stderr and read stdin through ReadLine, which turns an end signal into
 * Run().cancelRequest. answersEnded stops the replace question once its input has ended.
 */
#include "cli/console_ui.h"

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/run_context.h"
#include "cli/cli_archive.h"
#include "cli/cancel_signal.h"
#include "cli/cli_options.h"
#include "fs/path_names.h"
#include "sys/secure_wipe.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// ShowProgress and AskRetry test descriptors through this one macro on both platforms.
#define KIV_ISATTY(fd) _isatty(fd)
#else
#include <termios.h>
#include <unistd.h>
#define KIV_ISATTY(fd) isatty(fd)
#endif

void ConsoleUi::FlushFileLine() {
  if (!pending) return;
  // pending is cleared before the quiet check, so a quiet run still drops the held line and a
  // later flush cannot print it.
  pending = false;
  if (quiet) return;
  ClearProgress();
  // A passed-over file is reported as skipped even in a test run; only files that are really
  // decoded get "Testing".
  if (testing && !pendingPassedOver)
    fprintf(out, "Testing %s\n", ShownText(pendingName).c_str());
  else
    fprintf(out, Text(pendingPassedOver ? MSG_SKIPPING : MSG_EXTRACTING).text, ShownText(pendingName).c_str()), fputc('\n', out);
  fflush(out);
}

void ConsoleUi::Finish() {
  FlushFileLine();
  if (progressShown) {
    // The archive's last bytes (its end block) are never read as data: the bar ends full.
    lastPercent = -1;
    // With total 1 and done 1 the percent is 100. Since lastPercent was just reset, the
    // equal-percent shortcut in ShowProgress does not skip the draw.
    ShowProgress(1, 1);
    fputc('\n', out);
    progressShown = false;
  }
  fflush(out);
}

void ConsoleUi::ClearProgress() {
  if (progressShown) {
    // "\r" returns to the start of the line and ESC [K erases to its end, so the next text starts
    // on a blank line.
    fputs("\r\x1b[K", out);
    progressShown = false;
    // Reset so that the next ShowProgress redraws the bar even at the same percent.
    lastPercent = -1;
  }
}

bool ConsoleUi::ReadLine(std::string* line, bool echo) {
  line->clear();
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool console = GetConsoleMode(in, &mode) != 0;
  // Echo is turned off only on a real console; redirected input is read as it is.
  if (!echo && console) SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
#else
  termios saved{};
  // tcgetattr must succeed, so that saved holds the settings restored after the read.
  bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
  if (!echo && terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards input that was typed ahead but not yet read.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
#endif
  int c;
  bool any = false;
  // A "\r" is dropped, so CRLF input gives the same line. any is true once a character has been
  // read, so a bare Enter returns true with an empty line, while EOF at the start returns false.
  while ((c = fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(char(c));
  }
#ifdef _WIN32
  if (!echo && console) SetConsoleMode(in, mode);
#else
  if (!echo && terminal) tcsetattr(0, TCSAFLUSH, &saved);
#endif
  // With echo off the user's Enter is not shown, so a newline ends the prompt's line.
  if (!echo) fputc('\n', stderr);
  if (CancelAsked()) {  // the read was cut by an end signal: the run is cancelled
    // Clears the EOF and error flags left by the interrupted read, so later reads of stdin are not
    // stuck on them.
    clearerr(stdin);
    Run().cancelRequest = 1;
    return false;
  }
  return any;
}

bool ConsoleUi::AskPassword(int kind, const char* fileName, char* password128) {
  ClearProgress();
  char prompt[1200];
  snprintf(prompt, sizeof(prompt), "Enter password for %s: ", fileName ? fileName : "");
  // A negative result cancels the run. An empty password returns false without cancelling.
  if (ReadPasswordFromTerminal(prompt, password128) < 0) {
    password128[0] = 0;
    Run().cancelRequest = 1;
    return false;
  }
  return password128[0] != 0;
}

int ConsoleUi::AskNextVolume(char* volumeName1024) {
  ClearProgress();
  for (;;) {
    fprintf(stderr, "Volume %s is missing. Enter its path, Enter to retry, q to cancel: ", volumeName1024);
    fflush(stderr);
    std::string line;
    // A failed read returns 0; the run is cancelled only if ReadLine set the request.
    if (!ReadLine(&line, true)) return 0;
    if (line == "q" || line == "Q") {
      Run().cancelRequest = 1;  // the run ends as cancelled
      return 0;
    }
    // An empty line returns 1 with the name unchanged, so the same volume is tried again.
    if (line.empty()) return 1;
    // snprintf cuts the typed path to 1023 bytes.
    snprintf(volumeName1024, 1024, "%s", line.c_str());
    return 1;
  }
}

void ConsoleUi::AskReplace(char* answer, char* name1024, uint32_t newSize, uint32_t newDosTime) {
  bool asked = AskReplaceOnce(answer, name1024);
  // asked is false only when no answer could be read. -n (ReplaceMode::Never) also gives 'N', but
  // with asked true, so it takes the quiet path below without a warning.
  if (*answer == 'N' && !asked) {
    // Nobody could be asked: the file is kept, and the run says so and ends with a warning (-n
    // keeps existing files as a choice, and is success).
    pending = false;
    ClearProgress();
    fflush(out);
    fprintf(stderr, "Keeping %s: it exists, and there is no terminal to ask (-y replaces, -n keeps)\n",
            ShownText(name1024).c_str());
    fflush(stderr);
    // Recording ExitWarning makes the exit code 1.
    run->Errors().Record(ExitWarning);
    return;
  }
  // Only a kept file with a held line gets "Keeping"; for any other answer the held line stays
  // pending.
  if (*answer != 'N' || !pending) return;
  pending = false;
  if (quiet) return;
  ClearProgress();
  fprintf(out, "Keeping %s (it exists)\n", ShownText(pendingName).c_str());
  fflush(out);
}

bool ConsoleUi::AskReplaceOnce(char* answer, char* name1024) {
  if (replaceMode == ReplaceMode::Always) {
    *answer = 'Y';
    return true;
  }
  if (replaceMode == ReplaceMode::Never) {
    *answer = 'N';
    return true;
  }
  // Once input has ended, each later file is kept without a prompt and counts as not asked, so
  // AskReplace warns for each one.
  if (answersEnded) {
    *answer = 'N';
    return false;
  }
  ClearProgress();
  for (;;) {
    fprintf(stderr, "%s already exists. Replace? [y]es, [n]o, [a]ll, n[e]ver, [r]ename, [c]ancel: ",
            ShownText(name1024).c_str());
    fflush(stderr);
    std::string line;
    if (!ReadLine(&line, true)) {
      fputc('\n', stderr);  // the question's line ends here
      answersEnded = true;
      *answer = Run().cancelRequest ? 'C' : 'N';
      return false;
    }
    // "| 0x20" lowercases ASCII letters, so "Y" and "y" answer alike. An empty line maps to 0 and
    // the question is asked again.
    char c = line.empty() ? 0 : char(line[0] | 0x20);
    switch (c) {
      case 'y': *answer = 'Y'; return true;
      case 'n': *answer = 'N'; return true;
      // 'a' and 'e' change replaceMode, so later calls answer without asking.
      case 'a': replaceMode = ReplaceMode::Always; *answer = 'Y'; return true;
      case 'e': replaceMode = ReplaceMode::Never; *answer = 'N'; return true;
      case 'c': Run().cancelRequest = 1; *answer = 'C'; return true;
      case 'r': {
        fprintf(stderr, "New name: ");
        fflush(stderr);
        std::string newName;
        if (ReadLine(&newName, true) && !newName.empty()) {
          // The file stays in its folder: a path, "." or ".." is asked for again.
          if (!IsPlainName(newName.c_str()) || newName.size() >= 1024) {
            fprintf(stderr, "A new name is a name in the same folder, without \"/\"%s.\n",
                    kWindowsNameRules ? ", \"\\\" or \":\"" : "");
            // This break leaves only the switch, so the loop asks the whole question again.
            break;
          }
          // The size check above keeps the name under 1024 bytes, so it is written back through
          // name1024 whole.
          snprintf(name1024, 1024, "%s", newName.c_str());
          *answer = 'R';
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
}

bool ConsoleUi::ShowFileLine(const char* name, bool passedOver) {
  if (Run().cancelRequest) return false;
  // The previous file's line is printed now: reaching the next file means the replace answer did
  // not keep it.
  FlushFileLine();
  pendingName = name;
  pendingPassedOver = passedOver;
  pending = true;
  return true;
}

void ConsoleUi::ShowMessage(const char* text) {
  FlushFileLine();
  if (quiet) return;
  ClearProgress();
  fprintf(out, "%s\n", ShownText(text).c_str());
  fflush(out);
}

void ConsoleUi::ShowProgress(int64_t total, int64_t done) {
  FlushFileLine();
  if (quiet || total <= 0) return;
  // For example, done 512 of total 2048 gives 25. The result is capped at 100 when done runs past
  // total.
  int percent = int(done * 100 / total);
  if (percent > 100) percent = 100;
  // Output changes only when the whole percent changes, which limits redraws.
  if (percent == lastPercent) return;
  lastPercent = percent;
  // Off a terminal lastPercent still updates, but progressShown stays false, so ClearProgress and
  // Finish print nothing.
  if (!KIV_ISATTY(fileno(out))) return;
  char bar[41];
  // For example, 25% fills 10 of the 40 cells.
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; i++) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  fprintf(out, "\r[%s] %3d%%", bar, percent);
  fflush(out);
  progressShown = true;
}

bool ConsoleUi::AskRetry(const char* text) {
  if (!KIV_ISATTY(0)) return false;  // nobody to answer (or standard input carries data)
  ClearProgress();
  fprintf(stderr, "%s\nRetry? [y/n]: ", text);
  fflush(stderr);
  std::string line;
  if (!ReadLine(&line, true)) return false;
  // Only an answer that starts with y or Y retries; an empty line or ended input declines.
  return !line.empty() && (line[0] | 0x20) == 'y';
}

void ConsoleUi::PumpMessages() {
  // An end signal (kiv x catches them) cancels the run at its next read or write.
  if (CancelAsked() && Run().cancelRequest == 0) Run().cancelRequest = 1;
}

void ConsoleUi::FinishAfterFatal() {
  FlushFileLine();
  ClearProgress();
  if (CancelAsked()) fprintf(stderr, "Cancelled\n");
  fflush(stdout);
  fflush(stderr);
}

void ConsoleUi::WriteErrorLine(const char* text) {
  FlushFileLine();
  ClearProgress();
  // stdout is flushed first, so text already written there comes before the error line when both
  // streams share a terminal.
  fflush(stdout);
  std::string shown = ShownText(text);
  // A non-empty reason is appended after a colon.
  if (reason[0])
    fprintf(stderr, "%s: %s\n", shown.c_str(), reason);
  else
    fprintf(stderr, "%s\n", shown.c_str());
  fflush(stderr);
}

// The module's dialogs side of the user interface: shared window state, dialog localisation,
// the log pane, the prompt dialogs and the dialog-based ExtractUi.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/extract_ui.h"

class MessageSource;
class MessageTable;
class RunContext;
class WinExtractUi;
#include "ui/win32/html_view.h"

// The log pane's waiting lines (log_pane.cpp): each line is kept as a kind byte (plain or
// error), its text and CR LF, with what the pane's writer remembers of the pane.
struct PaneLog {
  char* text = nullptr;  // heap
  size_t length = 0;
  size_t capacity = 0;
  bool hasError = false;
  DWORD lastFlush = 0;
  bool timerSet = false;
  LONG firstErrorLine = -1;  // line index of the run's first error line in the pane
  HWND paneFor = nullptr;    // the dialog whose pane (and its kind) is remembered below
  HWND pane = nullptr;
  bool rich = false;
  bool paneInLogMode = false;  // the pane shows the log (its introduction is gone)
  DWORD lastPump = 0;

  bool Append(char kind, const char* line);
};

// Dialog-side state of the run (the engine's part is RunState in base/extract_ui.h). The
// module's entry owns it and hands it to what needs it; a dialog made by RunDialog reaches it
// through DialogRun.
struct WinRun {
  HINSTANCE instance = nullptr;
  RunContext* run = nullptr;      // the module's one run (made by its entry)
  WinExtractUi* ui = nullptr;     // and its user interface
  const MessageTable* messages = nullptr;  // the translation of texts and dialogs
  HWND mainDialog = nullptr;      // the start dialog while it exists
  HICON dialogIcon = nullptr;
  HBITMAP dialogBitmap = nullptr;
  int finished = 0;               // the Install button reads "Close"
  int extracting = 0;             // the install sequence is running
  int runEnded = 0;               // set by the fatal end only
  unsigned char logMode = 0;      // the text pane shows log lines
  // The two HTML view holders of the run (set while the start dialog exists): the start dialog's
  // text pane and the license dialog's text.
  HtmlView* startView = nullptr;
  HtmlView* licenseView = nullptr;
  // A silent run (silent mode 1) makes no window unless it has something to show. Until then
  // the dialog's texts are kept here: the destination box and the title.
  bool windowless = false;
  // Silent mode 1 (-s or the script's Silent=1): nobody may be there to answer, so no box waits
  // for a person where nothing needs an answer; the exit code tells how the run ended.
  bool unattended = false;
  char destination[1024] = {};
  char title[1024] = {};
  PaneLog log;  // the lines on their way to the start dialog's pane
};

// Runs the dialog resource name modally, owned by owner: laid out right to left when the run's
// translation says so, localised, and then given parameter with WM_INITDIALOG. Returns the value
// the dialog ends with (-1 when it cannot be created).
int RunDialog(WinRun& win, const char* name, HWND owner, DLGPROC proc, LPARAM parameter);
// The run of a dialog made by RunDialog (from its WM_INITDIALOG on).
WinRun& DialogRun(HWND dialog);

// A control that shows paths keeps left-to-right layout and reading in a right-to-left dialog.
void KeepLeftToRight(HWND control);
// The run's messages come from the module's string table from now on.
void UseStringTable(MessageSource& source);

// Log and progress. Lines are buffered and written in batches (at most 100 ms apart);
// FlushPaneLog writes what waits, before anything that stops the run for the user. Without a
// start dialog the lines are kept until one exists (bounded by the pane's text limit).
void AppendPaneLine(WinRun& win, bool error, const char* text);
void FlushPaneLog(WinRun& win);
// Lets the dialog handle its messages between two files, at most every 40 ms.
void PumpBetweenFiles(WinRun& win);
// At the end of a run with errors: the first error line is scrolled to the top of the pane.
void ShowFirstErrorLine(WinRun& win);
// Frees the batch buffer (the end of the run).
void ReleasePaneLog(WinRun& win);
void PumpOneMessage(const WinRun& win);
void FormatNumber(int32_t number, char out[20]);

// Shows the dialog bitmap in a picture control, scaled to the control's size (a scaled copy that
// ReleasePicture deletes when the dialog goes; bitmap itself is kept).
void ShowPicture(HWND control, HBITMAP bitmap);
void ReleasePicture(HWND control, HBITMAP bitmap);

// Prompts; each returns the value its dialog ends with (-1 when it cannot be created).
// The password typed goes to password128 (on OK only).
int RunPasswordDialog(WinRun& win, const char* fileName, char* password128);
int RunNextVolumeDialog(WinRun& win, char* name1024);
// A ReplaceResult (base/extract_ui.h), or -1. name is the existing file's path, shown the name the
// prompt shows; newSize and newDosTime describe the file about to be written.
int RunReplaceDialog(WinRun& win, const char* name, const char* shown, uint32_t newSize, uint32_t newDosTime);
int RunRenameDialog(WinRun& win, char* name1024);
// The file dialog for a missing volume, titled with the run's text.
bool BrowseForVolume(const WinRun& win, HWND owner, char* name1024, const char* pattern);

class WinExtractUi : public ExtractUi {
 public:
  explicit WinExtractUi(WinRun& win) : win(win) {}
  bool AskPassword(int kind, const char* fileName, char* password128) override;
  int AskNextVolume(char* volumeName1024) override;
  void AskReplace(char* answer, char* name1024, uint32_t newSize, uint32_t newDosTime) override;
  bool ShowFileLine(const char* name, bool passedOver) override;
  void ShowMessage(const char* text) override;
  void ShowProgress(int64_t total, int64_t done) override;
  void PumpMessages() override;
  bool AskRetry(const char* text) override;
  void FinishAfterFatal() override;

  // Set by the start dialog: what the fatal end runs.
  void (*finishHook)(WinRun& win) = nullptr;
  // Existing files are replaced (or kept) without asking: the script's Overwrite sets these
  // before the extraction, and the prompt's "all" answers set them for the rest of it.
  bool replaceAll = false;
  bool skipAll = false;

 private:
  WinRun& win;
  // What the progress bar shows, and since when (it moves at most every 40 ms).
  HWND shownFor = nullptr;
  int shown = -1;
  DWORD shownAt = 0;

 protected:
  void WriteErrorLine(const char* text) override;
  void ShowErrorText(const char* text) override;
};

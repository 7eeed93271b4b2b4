// The script's actions on the system: the programs Setup and Presetup start, the temporary folder
// of TempMode, Delete, Shortcut and the remembered destination of SavePath. This half is portable
// (the rules, the temporary folder and Delete, tested natively); setup_actions_win.cpp holds what
// needs the shell, the registry and the dialogs.
#pragma once
#include <cstddef>

#include "fs/path_names.h"
#include "shell/script.h"

// ---- RunProgram -------------------------------------------------------------------------------
// Appends the module's command-line tail to a command (one blank between, unless the tail begins
// with one); the command buffer holds size bytes and the result is cut to it.
void AppendCommandTail(char* command, size_t size, const char* tail);

// What a Setup or Presetup command starts.
struct ProgramLaunch {
  char file[kScriptLineSize];         // the program or document (its full path when it exists)
  char writtenFile[kScriptLineSize];  // the same as written in the command
  const char* parameters = nullptr;   // into the command, or null when there are none
  bool installVerb = false;           // an ".inf" file: started with the "Install" verb
};
// Finds a program of the system by its bare name ("cmd", "msiexec.exe") in the system's own
// folders only (never beside the installer); writes its full path to full (kScriptLineSize bytes).
using SystemProgramFinder = bool (*)(const char* name, char* full);
// Splits command (in place: the quote that closes a quoted program becomes a blank, the blank
// after the program ends it). A bare name that exists neither as written nor with ".exe"
// appended in the destination is looked for with findSystem and then started by its full path.
// False for a Presetup program found nowhere: it is skipped without a word.
bool PrepareLaunch(char* command, bool presetup, ProgramLaunch* launch, SystemProgramFinder findSystem = nullptr);
// Milliseconds to pause after a program that is not an ".exe" (a document starts its viewer
// through the shell, which returns before that has read the file).
int PauseAfterProgram(const char* writtenFile, bool tempMode, bool presetup);

// ---- TempMode ---------------------------------------------------------------------------------
constexpr char kTempFolderPrefix[] = "KivSFX";
// The question and title of the TempMode command (value and its first two parameters). The value
// may be cut. "\\" in the question becomes "\" and "\n" a line feed. Both outputs hold
// kScriptLineSize bytes.
void TempModeQuestion(char* value, const char* first, const char* second, char* question, char* title);
// The run's temporary folder (the installation owns one).
class TempFolder {
 public:
  // Creates it: the system's temporary folder, "KivSFX" and the first number from 0 up for which
  // a new folder could be created (only the current user may use it). The folder's full path
  // goes to out (1024 bytes) and is remembered for Remove.
  bool Create(char* out, size_t outSize);
  // Removes the folder Create made (by its full path, after leaving it when it is the current
  // folder), with everything in it, following no link. Nothing when none was made.
  void Remove();
  // The folder Create made and Remove has not removed yet ("" when none).
  const char* Path() const { return path; }

 private:
  char path[kMaxPath] = {};
};

// ---- Delete -----------------------------------------------------------------------------------
// Deletes the entries of the current folder (the destination) that match value. Folders go with
// their contents, links and junctions inside them are removed as links and never entered. An entry
// that cannot be deleted moves to a free "NAME.N.tmp" and is deleted at the next restart.
// A wildcard in a drive or share root stops at the first matching folder.
// Nothing outside the destination is touched: a value that is absolute, names a drive, climbs
// above the destination once its "." and ".." are taken out, or passes through a link or
// junction is refused (false) and nothing is deleted.
bool DeleteMatching(const char* value);
// True for "C:\", "\\server\share" and other roots (and any name shorter than 4 characters).
bool IsRootFolder(const char* folder);

// ---- Shortcut ---------------------------------------------------------------------------------
// The special folder of a kind letter: programs 2, start menu 11, startup 7, else desktop 16.
int ShortcutFolderId(const char* kind);
// Target and arguments from the second parameter (both outputs kScriptLineSize bytes): a quoted
// target, or the longest leading part up to a blank or slash that names an existing file.
void SplitShortcutTarget(const char* text, char* target, char* arguments);
// The shortcut file's path: special folder, subfolder, the name part of name (or of the target as
// written when name is empty), and ".lnk" unless it ends with it. folder receives the folder part
// (for the change notice). False when it does not fit in size bytes, or when the subfolder would
// leave the special folder (absolute, a drive, or ".." that climbs above it).
bool ShortcutFilePath(const char* specialFolder, const char* subfolder, const char* name,
                      const char* targetAsWritten, char* path, char* folder, size_t size);

// ---- SavePath ---------------------------------------------------------------------------------
// The registry value name of a script path: ":", "\" and "/" become "%".
void SavedPathValueName(const char* scriptPath, char* out, size_t outSize);

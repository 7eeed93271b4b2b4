// The installer's script: the archive comment read as lines of commands, run once per phase.
#pragma once
#include <cstddef>

// Phases in the order they run during one installation (the values are fixed).
enum ScriptPhase : int {
  PhaseDialog = 0,
  PhaseTempFolder = 1,
  PhaseDelete = 2,
  PhaseLicense = 3,
  PhaseSetup = 4,
  PhasePresetup = 5,
  PhaseShortcut = 6,
  PhaseEarly = 7,
};

constexpr int kScriptLineSize = 4096;
constexpr int kScriptBlockSize = 65536;
constexpr int kScriptParameters = 6;

// One line of the script as it is read once: its command, its value as written (a phase expands
// %NAME% when it runs the line) and where the next line starts (a text block's first line).
struct ScriptRecord {
  int command;
  bool hadEquals;
  char* value;  // heap
  const char* next;
};

// Settings the script and the command line produce for the whole run.
struct SfxScript {
  char* commentText = nullptr;  // heap, NUL-terminated; the script stops at its first NUL
  int commentLength = 0;        // 0: no script
  int silentMode = 0;
  unsigned char silentFromCommandLine = 0;
  int replaceAll = 0;
  int skipAll = 0;
  unsigned char tempMode = 0;
  unsigned char tempModeDeclined = 0;
  unsigned char savePath = 0;
  char* introText = nullptr;    // heap
  char* licenseText = nullptr;  // heap
  char scriptPath[1024] = {};
  char commandLineTail[1024] = {};
  // commentText read into lines (by the first phase that runs; parsedFrom: the text they are of).
  ScriptRecord* records = nullptr;
  int recordCount = 0;
  const char* parsedFrom = nullptr;

  // Frees the heap texts and clears every field.
  void Reset();
  // Reads commentText into records unless they are of it already; false without memory.
  bool ReadRecords();
  void FreeRecords();
};

// What the commands need from the platform and the dialogs. The default host expands
// environment variables and does nothing else.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // %NAME% expansion into a buffer of outSize bytes.
  virtual void ExpandEnvironment(const char* in, char* out, size_t outSize);
  // The program files folder from the registry; false when it cannot be read.
  virtual bool ReadProgramFilesDir(char* out, size_t outSize) { return false; }
  // The window's title becomes text (Title, License).
  virtual void SetTitle(void* window, const char* text) {}
  // The destination box shows destination; its list gets scriptPath and destination.
  virtual void ProposeDestination(void* window, const char* destination, const char* scriptPath) {}
  // Replaces destination by a remembered one for scriptPath (SavePath); false when none.
  virtual bool LoadSavedPath(const char* scriptPath, char* destination, size_t size) { return false; }
  // The actions that run programs, delete files, make shortcuts and the temporary folder.
  virtual void Delete(void* window, const char* mask) {}
  virtual void Setup(const char* commandLine) {}
  virtual void Presetup(void* window, const char* commandLine) {}
  virtual void Shortcut(void* window, char (*parameters)[kScriptLineSize]) {}
  // TempMode in PhaseTempFolder: the command's value (may be cut) and its first two parameters.
  virtual void TempFolder(void* window, char* value, const char* first, const char* second) {}
};

// Reads one line from pos. With value != nullptr the first "=" splits the line into word and
// value (expanded by host) and *hadEquals tells whether there was one; without, "=" is ordinary.
// Both buffers hold kScriptLineSize bytes. Returns the position after the line, or nullptr when
// pos is null or at the end of the text (then word is empty).
const char* ReadScriptLine(ScriptHost& host, const char* pos, char* word, char* value, bool* hadEquals);

// ReadScriptLine without the expansion: value gets the text after the first "=" as written.
const char* ReadRawScriptLine(const char* pos, char* word, char* value, bool* hadEquals);

// Takes one comma-separated parameter from pos into out (kScriptLineSize bytes). Returns where
// the next parameter starts, or nullptr when nothing is left.
const char* SplitParameter(const char* pos, char* out);

// Collects the block of lines after a command line into a new heap text (caller frees).
// Returns nullptr only when memory runs out.
char* ReadTextBlock(const char* pos);

// Runs the whole script held in script.commentText for one phase: walks its records, and the
// commands act through host.
void RunScript(SfxScript& script, ScriptHost& host, void* window, int phase);

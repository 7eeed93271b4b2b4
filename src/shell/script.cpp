/*
 * Parses the installer's script, held in commentText, into records and carries out its commands
 * phase by phase through a ScriptHost. ReadRecords splits the text once into records of command,
 * raw value and the position after the line. RunScript is called with one phase at a time and
 * hands each command to the host only in that command's own phase, except Silent and Overwrite,
 * which act in every call. Text and License lines read the block of lines after them with
 * ReadTextBlock. Each value is expanded for environment variables and split into comma-separated
 * parameters before its command runs.
 */
#include "shell/script.h"

#include <cstdlib>
#include <cstring>

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Equal only when both words end together: "Title" matches "TITLE" but not "Titles".
bool SameWord(const char* a, const char* b) {
  while (*a && *b)
    if (LowerAscii(*a++) != LowerAscii(*b++)) return false;
  return *a == 0 && *b == 0;
}

// The command words in the order of the program's table.
enum Command { CmdDelete, CmdText, CmdTitle, CmdPath, CmdSilent, CmdOverwrite, CmdSetup,
               CmdTempMode, CmdLicense, CmdPresetup, CmdExtSign, CmdShortcut, CmdSavePath,
               CmdNone };
// Kept in the same order as Command, so an index found here is the enum value, and CmdNone equals
// the number of words.
const char* const kCommandWords[] = {"Delete", "Text", "Title", "Path", "Silent", "Overwrite",
                                     "Setup", "TempMode", "License", "Presetup", "ExtSign",
                                     "Shortcut", "SavePath"};

Command FindCommand(const char* word) {
  for (int i = 0; i < CmdNone; i++)
    if (SameWord(word, kCommandWords[i])) return Command(i);
  // An empty word, as from a blank line, also gives CmdNone.
  return CmdNone;
}

void CopyBounded(char* out, size_t size, const char* text) {
  size_t n = strlen(text);
  // size must be at least 1; longer text is cut to size - 1 bytes.
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Appends piece to the heap text *target, separated by sep when it is not the first piece.
void AppendPiece(char** target, const char* piece, const char* sep) {
  bool first = *target == nullptr;
  size_t old = first ? 0 : strlen(*target);
  size_t total = old + (first ? 0 : strlen(sep)) + strlen(piece) + 1;
  char* text = static_cast<char*>(realloc(*target, total));
  // When realloc fails, the old text stays as it was and the piece is dropped.
  if (!text) return;
  text[old] = 0;
  if (!first) strcat(text, sep);
  // Example: starting from null, "a" gives "a", and then "b" gives "a<br>b".
  strcat(text, piece);
  *target = text;
}

void RunPath(SfxScript& s, ScriptHost& host, void* window, const char* value) {
  // Only a leading quote is dropped here; a trailing one is removed after the path is built.
  if (*value == '"') value++;
  char result[1024];
  // ".\App" gives "App" as it stands, with no base folder; "\x" and "C:..." are taken as absolute;
  // anything else is joined to the program files folder, so "Games\App" with "C:\Program Files"
  // gives "C:\Program Files\Games\App".
  if (value[0] == '.' && value[1] == '\\') {
    CopyBounded(result, sizeof(result), value + 2);
  } else if (value[0] == '\\' || (value[0] && value[1] == ':')) {
    CopyBounded(result, sizeof(result), value);
  } else {
    char base[1024];
    if (host.ReadProgramFilesDir(base, sizeof(base)) && base[0]) {
      size_t n = strlen(base);
      const char* sep = base[n - 1] == '\\' ? "" : "\\";
      size_t need = n + strlen(sep) + strlen(value);
      if (need < sizeof(result)) {
        strcpy(result, base);
        strcat(result, sep);
        strcat(result, value);
      } else {
        // When the joined path would not fit, the value alone is used, as when no base folder is
        // known.
        CopyBounded(result, sizeof(result), value);
      }
    } else {
      CopyBounded(result, sizeof(result), value);
    }
  }
  const char* lastQuote = strrchr(result, '"');
  if (lastQuote && lastQuote[1] == 0) result[lastQuote - result] = 0;
  // scriptPath keeps the path the script gives. result may then be replaced by a saved path when a
  // SavePath line has set savePath, and the host gets both.
  CopyBounded(s.scriptPath, sizeof(s.scriptPath), result);
  if (s.savePath) host.LoadSavedPath(s.scriptPath, result, sizeof(result));
  host.ProposeDestination(window, result, s.scriptPath);
}

}  // namespace

void SfxScript::Reset() {
  // Records own their values and the three texts are owned too, so all are freed before every
  // field returns to its default.
  FreeRecords();
  free(commentText);
  free(introText);
  free(licenseText);
  *this = SfxScript();
}

void SfxScript::FreeRecords() {
  for (int i = 0; i < recordCount; i++) free(records[i].value);
  free(records);
  records = nullptr;
  recordCount = 0;
  // Clearing parsedFrom makes the next ReadRecords parse the text again.
  parsedFrom = nullptr;
}

bool SfxScript::ReadRecords() {
  // Records are reused while commentText is the same pointer; each record's next points into that
  // text.
  if (parsedFrom == commentText && records) return true;
  FreeRecords();
  // word and value share one allocation of kScriptLineSize bytes each.
  char* word = static_cast<char*>(malloc(size_t(kScriptLineSize) * 2));
  if (!word) return false;
  char* value = word + kScriptLineSize;
  int capacity = 0;
  bool ok = true;
  const char* pos = commentText;
  bool hadEquals = false;
  while (const char* next = ReadRawScriptLine(pos, word, value, &hadEquals)) {
    if (recordCount == capacity) {
      // Capacity grows 0, 16, 48, 112, and so on.
      capacity = capacity * 2 + 16;
      ScriptRecord* grown = static_cast<ScriptRecord*>(realloc(records, sizeof(ScriptRecord) * size_t(capacity)));
      if (!grown) {
        ok = false;
        break;
      }
      records = grown;
    }
    ScriptRecord& r = records[recordCount];
    r.command = FindCommand(word);
    r.hadEquals = hadEquals;
    r.next = next;
    r.value = strdup(value);
    if (!r.value) {
      ok = false;
      break;
    }
    recordCount++;
    pos = next;
  }
  free(word);
  // After any allocation failure all records are freed, so the caller gets none rather than part
  // of the script.
  if (!ok) {
    FreeRecords();
    return false;
  }
  parsedFrom = commentText;
  return true;
}

void ScriptHost::ExpandEnvironment(const char* in, char* out, size_t outSize) {
  // %NAME% becomes the variable's value; an unknown name or a lone % stays as written.
  size_t o = 0;
  auto put = [&](const char* text, size_t n) {
    // Output past outSize - 1 bytes is dropped, which keeps room for the terminating zero.
    if (o + n >= outSize) n = outSize - 1 - o;
    memcpy(out + o, text, n);
    o += n;
  };
  while (*in) {
    const char* close = *in == '%' ? strchr(in + 1, '%') : nullptr;
    // A name needs at least one character and fewer than 256, so "%%" is copied as two percent
    // signs.
    if (close && close > in + 1 && size_t(close - in - 1) < 256) {
      char name[256];
      memcpy(name, in + 1, size_t(close - in - 1));
      name[close - in - 1] = 0;
      if (const char* v = getenv(name)) {
        put(v, strlen(v));
        in = close + 1;
        continue;
      }
      // An unknown name is copied without its closing %, and the scan resumes at that %, so it may
      // open the next name: "%X%TEMP%" with X unset gives "%X" followed by the value of TEMP.
      put(in, size_t(close - in));
      in = close;
      continue;
    }
    put(in, 1);
    in++;
  }
  out[o] = 0;
}

const char* ReadScriptLine(ScriptHost& host, const char* pos, char* word, char* value, bool* hadEquals) {
  // Without a value buffer the line is read raw, and an "=" then stays part of the word.
  if (!value) return ReadRawScriptLine(pos, word, nullptr, hadEquals);
  char raw[kScriptLineSize];
  bool equals = false;
  const char* next = ReadRawScriptLine(pos, word, raw, &equals);
  if (hadEquals) *hadEquals = equals;
  // Only a line with "=" has a value to expand; any other line gives an empty value.
  if (next && equals)
    host.ExpandEnvironment(raw, value, kScriptLineSize);
  else
    value[0] = 0;
  return next;
}

const char* ReadRawScriptLine(const char* pos, char* word, char* value, bool* hadEquals) {
  word[0] = 0;
  if (value) value[0] = 0;
  if (hadEquals) *hadEquals = false;
  // nullptr only at the end of the text; an empty line still returns a position, with an empty
  // word.
  if (!pos || !*pos) return nullptr;
  char raw[kScriptLineSize];
  size_t n = 0;
  size_t equalsAt = size_t(-1);
  while (*pos && *pos != '\r' && *pos != '\n') {
    // Only the first "=" splits the line and is dropped: "Title=My=App" gives the word "Title" and
    // the value "My=App".
    if (value && *pos == '=' && equalsAt == size_t(-1)) {
      equalsAt = n;
      if (hadEquals) *hadEquals = true;
    } else if (n + 1 < sizeof(raw)) {
      raw[n++] = *pos;
    }
    pos++;
  }
  raw[n] = 0;
  // Line end: CR LF, LF, or a lone CR (only the LF of a pair is taken with the CR).
  if (*pos == '\r') {
    pos++;
    if (*pos == '\n') pos++;
  } else if (*pos == '\n') {
    pos++;
  }
  if (equalsAt == size_t(-1)) {
    memcpy(word, raw, n + 1);
  } else {
    memcpy(word, raw, equalsAt);
    word[equalsAt] = 0;
    // n - equalsAt + 1 copies the value together with its terminating zero.
    memcpy(value, raw + equalsAt, n - equalsAt + 1);
  }
  return pos;
}

const char* SplitParameter(const char* pos, char* out) {
  out[0] = 0;
  // A null or empty position gives an empty parameter, so RunScript can fill all its parameter
  // slots whatever the line holds.
  if (!pos || !*pos) return nullptr;
  size_t n = 0;
  bool quoted = false;
  auto put = [&](char c) {
    if (n + 1 < size_t(kScriptLineSize)) out[n++] = c;
  };
  const char* p = pos;
  while (*p) {
    char c = *p;
    if (c == '"') {
      bool pair = p[1] == '"';
      if (pair && quoted) {  // a doubled quote inside quotes stands for one quote
        put('"');
        p += 2;
        continue;
      }
      if (pair && !quoted) {
        if (p == pos && (p[2] == ',' || p[2] == 0)) {  // "" alone: an empty quoted string
          p += 2;
          continue;
        }
        if (p != pos) {  // a doubled quote in a bare parameter stands for one quote
          put('"');
          p += 2;
          continue;
        }
        // A pair that opens the parameter and goes on: the first quote opens quotes.
      }
      if (quoted) {
        quoted = false;
      } else if (strchr(p + 1, '"')) {
        quoted = true;
      } else {
        put(c);  // an opening quote without a closing one is an ordinary character
      }
      p++;
      continue;
    }
    if (c == ',' && !quoted) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      out[n] = 0;
      return p;
    }
    put(c);
    p++;
  }
  out[n] = 0;
  return p;  // the end: the next call gets an empty text
}

char* ReadTextBlock(const char* pos) {
  // The caller frees the returned text; nullptr means an allocation failed, and a missing block
  // gives an empty string.
  char* text = static_cast<char*>(malloc(kScriptBlockSize));
  if (!text) return nullptr;
  size_t n = 0;
  text[0] = 0;
  char* line = static_cast<char*>(malloc(kScriptLineSize));
  if (!line) {
    free(text);
    return nullptr;
  }
  while ((pos = ReadRawScriptLine(pos, line, nullptr, nullptr)) != nullptr) {
    // "{" lines are skipped only before any text is stored, so a later "{" line is text; the first
    // line starting with "}" ends the block.
    if (n == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t len = strlen(line);
    // The 3 leaves room for CR, LF and the terminating zero; a line that does not fit ends the
    // block.
    if (n + len + 3 > size_t(kScriptBlockSize)) break;  // the block is full
    memcpy(text + n, line, len);
    n += len;
    while (n > 0 && text[n - 1] == ' ') n--;
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = 0;
  }
  free(line);
  return text;
}

void RunScript(SfxScript& s, ScriptHost& host, void* window, int phase) {
  if (!s.commentText || !*s.commentText) return;
  // The value and the six parameters live on the heap: 28 KB is a lot of stack for a module.
  char* buffers = static_cast<char*>(malloc(size_t(kScriptLineSize) * (1 + kScriptParameters)));
  if (!buffers) return;
  char* value = buffers;
  // params is an array of kScriptParameters lines that follow value in the same allocation.
  char(*params)[kScriptLineSize] = reinterpret_cast<char(*)[kScriptLineSize]>(buffers + kScriptLineSize);
  if (!s.ReadRecords()) {
    free(buffers);
    return;
  }
  for (int line = 0; line < s.recordCount; line++) {
    const ScriptRecord& record = s.records[line];
    // ExtSign lines and unknown words do nothing here.
    if (record.command == CmdNone || record.command == CmdExtSign) continue;
    const char* next = record.next;
    bool hadEquals = record.hadEquals;
    if (hadEquals)
      host.ExpandEnvironment(record.value, value, kScriptLineSize);
    else
      value[0] = 0;
    const char* p = value;
    // Every parameter slot is split each time, even for commands that use the whole value, so each
    // slot holds a field of the line or empty text.
    for (int i = 0; i < kScriptParameters; i++) p = SplitParameter(p, params[i]);
    switch (Command(record.command)) {
      case CmdDelete:
        if (phase == PhaseDelete) host.Delete(window, value);
        break;
      case CmdText:
        if (phase == PhaseDialog) {
          // "Text=..." gives one piece and a bare Text takes the block after it; the pieces are
          // joined with <br>.
          if (hadEquals) {
            AppendPiece(&s.introText, value, "<br>");
          } else if (char* block = ReadTextBlock(next)) {
            AppendPiece(&s.introText, block, "<br>");
            free(block);
          }
        }
        break;
      case CmdTitle:
        if (phase == PhaseDialog) host.SetTitle(window, value);
        break;
      case CmdPath:
        if (phase == PhaseDialog) RunPath(s, host, window, value);
        break;
      case CmdSilent:
        // Once silentMode is 1, Silent lines change nothing; a digit becomes that number, so
        // "Silent=1" gives 1, and any other value, empty included, gives 2.
        if (s.silentMode != 1) s.silentMode = (value[0] >= '0' && value[0] <= '9') ? value[0] - '0' : 2;
        break;
      case CmdOverwrite:
        switch (value[0]) {
          // An empty value or "1" sets replaceAll, "0" clears both flags, "2" sets skipAll, and
          // any other value leaves both as they are.
          case 0: case '1': s.replaceAll = 1; s.skipAll = 0; break;
          case '0': s.replaceAll = 0; s.skipAll = 0; break;
          case '2': s.replaceAll = 0; s.skipAll = 1; break;
          default: break;
        }
        break;
      case CmdSetup:
        if (phase == PhaseSetup) host.Setup(value);
        break;
      case CmdTempMode:
        if (phase == PhaseEarly) {
          // silentMode becomes 2 only while it is still 0, so a mode set earlier by Silent stays.
          if (s.silentMode == 0) s.silentMode = 2;
          s.tempMode = 1;
        } else if (phase == PhaseTempFolder) {
          host.TempFolder(window, value, params[0], params[1]);
        }
        break;
      case CmdLicense:
        if (phase == PhaseLicense) {
          if (value[0]) host.SetTitle(window, value);
          // A second License line replaces the first one's text.
          free(s.licenseText);
          s.licenseText = ReadTextBlock(next);
        }
        break;
      case CmdPresetup:
        if (phase == PhasePresetup) host.Presetup(window, value);
        break;
      case CmdShortcut:
        if (phase == PhaseShortcut) host.Shortcut(window, params);
        break;
      case CmdSavePath:
        // RunPath reads savePath when it handles a Path line in the dialog phase.
        if (phase == PhaseEarly) s.savePath = 1;
        break;
      case CmdExtSign:
      case CmdNone:
        break;
    }
  }
  free(buffers);
}

#include "pack/script_check.h"

#include <cstring>

#include "fs/path_names.h"
#include "pack/script_text.h"

namespace {

struct CommandInfo {
  const char* word;
  const char* unsupported;  // why this module version does not carry it out, or nullptr
};

// The module's command words. Commands that this version of the module recognises but does not
// carry out name the reason; the builder warns about them. (An entry loses its reason when the
// module learns the action.)
const CommandInfo kCommands[] = {
    {"Delete", nullptr},
    {"Text", nullptr},
    {"Title", nullptr},
    {"Path", nullptr},
    {"Silent", nullptr},
    {"Overwrite", nullptr},
    {"Setup", nullptr},
    {"TempMode", nullptr},
    {"License", nullptr},
    {"Presetup", nullptr},
    {"ExtSign", "is recognised and ignored by the module"},
    {"Shortcut", nullptr},
    {"SavePath", nullptr},
};

// Only ASCII letters change case; bytes above 127 are left as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares whole words, ignoring case: "path" matches "Path", but "Paths" does not.
bool SameWord(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The word is not trimmed, so a blank before or after it prevents a match. CheckScript relies on
// this to catch misplaced blanks.
const CommandInfo* FindCommand(const std::string& word) {
  for (const CommandInfo& c : kCommands)
    if (SameWord(word, c.word)) return &c;
  return nullptr;
}

// Edit distance without regard to case (small words only).
size_t Distance(const std::string& a, const char* b) {
  // Edit distance kept in a single row, where diagonal holds the previous row's value at j-1. For
  // example, "Titel" and "Title" are 2 apart.
  size_t m = a.size(), n = strlen(b);
  std::vector<size_t> row(n + 1);
  for (size_t j = 0; j <= n; j++) row[j] = j;
  for (size_t i = 1; i <= m; i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= n; j++) {
      size_t above = row[j];
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min(std::min(row[j] + 1, row[j - 1] + 1), diagonal + cost);
      diagonal = above;
    }
  }
  return row[n];
}

// The command a misspelt word was probably meant to be, or nullptr.
const char* Suggest(const std::string& word) {
  // Words shorter than 3 letters get no suggestion. The allowed distance is 1 for commands of up
  // to 4 letters and 2 for longer ones. Because the comparison is strict, the first command in
  // table order wins a tie. For example, "Txt" gives Text (distance 1), and "Titel" gives Title
  // (distance 2).
  if (word.size() < 3) return nullptr;
  const char* best = nullptr;
  size_t bestDistance = 3;
  for (const CommandInfo& c : kCommands) {
    size_t d = Distance(word, c.word);
    size_t limit = strlen(c.word) <= 4 ? 1 : 2;
    if (d <= limit && d < bestDistance) {
      best = c.word;
      bestDistance = d;
    }
  }
  return best;
}

// Only ASCII letters count, so a word with a digit, dot or blank is never taken for a command.
bool IsWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The script's lines as the module splits them (CR LF, LF or a lone CR; stops at a NUL).
std::vector<std::string> SplitLines(const std::string& script) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  // Everything after a NUL is ignored. A CR followed by LF counts as one break.
  for (; i < script.size() && script[i] != 0; i++) {
    char c = script[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') i++;
    } else {
      line.push_back(c);
    }
  }
  // Empty lines between breaks are kept, so each index plus one is the line number. A final break
  // adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The parameter at index of a command's value: parameters are separated by "," (blanks after it
// skipped), a quoted one may hold commas ("" inside it stands for one quote).
std::string ScriptParameter(const std::string& value, int index) {
  // index counts from 0, and the quotes are dropped from the result. Only blanks after a comma are
  // skipped. For example, a, "b,c", d at index 1 gives b,c. A missing index gives "".
  std::string part;
  bool quoted = false;
  int at = 0;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '"') {
      if (quoted && i + 1 < value.size() && value[i + 1] == '"') {
        part.push_back('"');
        i++;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      if (at == index) return part;
      part.clear();
      at++;
      while (i + 1 < value.size() && value[i + 1] == ' ') i++;  // blanks after a comma are skipped
    } else {
      part.push_back(c);
    }
  }
  return at == index ? part : "";
}

std::string Quoted(const std::string& text) {
  // Texts longer than 60 characters are cut to 57 characters plus "...", which makes 60 in all.
  std::string shown = text.size() > 60 ? text.substr(0, 57) + "..." : text;
  return "\"" + shown + "\"";
}

std::string LowerName(std::string name) {
  // Forward slashes become backslashes, so names match whichever separator the script uses.
  for (char& c : name) c = c == '/' ? '\\' : Lower(c);
  return name;
}

// The program of a command line as the module splits it: a quoted name, or up to the first blank.
std::string ProgramOf(const std::string& command) {
  // Leading blanks are skipped, and a quote with no closing quote takes the rest. For example, "my
  // app.exe" /s gives my app.exe, and setup.exe /s gives setup.exe.
  size_t start = 0;
  while (start < command.size() && command[start] == ' ') start++;
  if (start < command.size() && command[start] == '"') {
    size_t close = command.find('"', start + 1);
    return command.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  }
  size_t end = command.find(' ', start);
  return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Programs every Windows has in its system folders, as a script names them.
const char* const kSystemPrograms[] = {
    "cmd", "msiexec", "regsvr32", "rundll32", "reg", "regedit", "powershell", "notepad", "explorer",
    "control", "sc", "net", "wscript", "cscript", "xcopy", "robocopy", "schtasks", "taskkill", "icacls",
    "netsh", "timeout", "certutil", "dism", "wusa", "pnputil", "mmc", "hh", "write",
};

bool IsSystemProgram(const std::string& lowerName) {
  // Expects a name already lowered by LowerName. One ".exe" suffix is stripped, and the rest must
  // match exactly, so a name with a folder never counts.
  std::string bare = lowerName;
  if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".exe") == 0) bare.resize(bare.size() - 4);
  for (const char* p : kSystemPrograms)
    if (bare == p) return true;
  return false;
}

}  // namespace

// Returns the table's spelling of the line's command, or an empty string. The word before "=" is
// taken as it stands, with no trimming.
std::string ScriptCommandOfLine(const std::string& line) {
  size_t equals = line.find('=');
  std::string word = equals == std::string::npos ? line : line.substr(0, equals);
  const CommandInfo* c = FindCommand(word);
  return c ? c->word : "";
}

std::vector<ScriptWarning> CheckScript(const std::string& script) {
  std::vector<ScriptWarning> out;
  auto warn = [&](int line, const std::string& text) { out.push_back({line, text}); };
  if (script.find('\0') != std::string::npos)
    warn(0, "the script holds a NUL byte; the module reads nothing after it");
  if (!IsAsciiText(script)) {
    if (IsUtf8Text(script))
      warn(0, "the script holds UTF-8 text, but the module reads it in the Windows code page of the "
              "user's system (1252 in Western Europe): build with --codepage 1252 (or the code page "
              "of your users) to convert it");
    else
      warn(0, "the script holds bytes above 127: they are shown in the Windows code page of the "
              "user's system; make sure the file is written in that code page");
  }
  std::vector<std::string> lines = SplitLines(script);
  int blockOpenedAt = 0;   // the line of the Text/License command whose block is being read
  // True until the block's first line has been read. A "{" line is skipped only in that first
  // position.
  bool blockEmpty = true;
  for (size_t index = 0; index < lines.size(); index++) {
    const std::string& raw = lines[index];
    int number = int(index) + 1;
    std::string line = raw;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      warn(1, "the script starts with a UTF-8 byte order mark: its first line is no command to the "
              "module; save it without the mark or build with --codepage");
      line = line.substr(3);
    }
    // A long line is still checked as a whole after this warning.
    if (line.size() > 4095) warn(number, "the line is longer than 4095 characters; the module cuts it there");
    size_t equals = line.find('=');
    bool hasEquals = equals != std::string::npos;
    std::string word = hasEquals ? line.substr(0, equals) : line;
    std::string value = hasEquals ? line.substr(equals + 1) : "";
    const CommandInfo* command = FindCommand(word);

    if (blockOpenedAt) {
      // Inside a text block: the module reads these lines as commands as well.
      if (blockEmpty && !line.empty() && line[0] == '{') continue;
      if (!line.empty() && line[0] == '}') {
        blockOpenedAt = 0;
        continue;
      }
      blockEmpty = false;
      if (command) {
        warn(number, Quoted(raw) + " is text of the block that starts at line " + std::to_string(blockOpenedAt) +
                         ", but the module also carries it out as the command " + command->word +
                         "; start the line with a blank to keep it text only");
        continue;
      }
    }

    // The word is not a command. It is trimmed of blanks and tabs, and only lines whose trimmed
    // word is made of letters alone are looked at further.
    if (!command) {
      size_t start = 0;
      while (start < word.size() && (word[start] == ' ' || word[start] == '\t')) start++;
      size_t end = word.size();
      while (end > start && (word[end - 1] == ' ' || word[end - 1] == '\t')) end--;
      std::string trimmed = word.substr(start, end - start);
      bool wordOnly = !trimmed.empty();
      for (char c : trimmed) wordOnly &= IsWordChar(c);
      if (blockOpenedAt || !wordOnly) continue;  // text, remarks and other lines are fine
      const CommandInfo* meant = FindCommand(trimmed);
      // A match after trimming with leading blanks is a line that starts with a blank. A match
      // with none means only trailing blanks kept the word from matching.
      if (meant && start > 0) {
        warn(number, Quoted(raw) + " starts with a blank: the module ignores the line; write " +
                         std::string(meant->word) + (hasEquals ? "=" : "") + " at the start of the line");
      } else if (meant) {
        warn(number, Quoted(raw) + " has a blank before \"=\": the module ignores the line; write " +
                         std::string(meant->word) + "=" + value);
      } else if (const char* suggestion = Suggest(trimmed)) {
        warn(number, "unknown command " + Quoted(trimmed) + " (did you mean " + suggestion +
                         "?): the module ignores the line");
      } else if (hasEquals) {
        warn(number, "unknown command " + Quoted(trimmed) +
                         ": the module ignores the line (remarks are best started with \";\")");
      }
      continue;
    }

    // The reason a command is not carried out is reported, but its value is still checked below.
    if (command->unsupported) warn(number, std::string(command->word) + " " + command->unsupported);
    std::string name = command->word;
    // Only the first character of the value is looked at.
    if (name == "Silent" && hasEquals && !value.empty() && !(value[0] >= '0' && value[0] <= '9')) {
      warn(number, Quoted(raw) + " is read as Silent=2 (the dialog shows and the installation starts at "
                                   "once): write Silent=1 for no dialog, Silent=2 to show it, or remove the line");
    } else if (name == "Silent" && !value.empty() && value[0] >= '3' && value[0] <= '9') {
      warn(number, Quoted(raw) + " acts like Silent=2 with the destination box left enabled");
    } else if (name == "Overwrite" && !value.empty() && (value[0] < '0' || value[0] > '2')) {
      warn(number, Quoted(raw) + " changes nothing: Overwrite takes 0 (ask), 1 or nothing (replace all) "
                                   "or 2 (skip existing files)");
    } else if ((name == "Text" && !hasEquals) || name == "License") {
      blockOpenedAt = number;
      blockEmpty = true;
    } else if (name == "Path" && value.empty()) {
      warn(number, "Path= without a folder proposes the program files folder itself");
    } else if (name == "Delete" && hasEquals && !IsContainedPath(value.c_str(), true)) {
      warn(number, Quoted(raw) + " leads outside the destination (absolute, a drive or \"..\" above it): "
                                   "the module refuses it and deletes nothing");
    } else if (name == "Shortcut" && hasEquals) {
      std::string subfolder = ScriptParameter(value, 2);
      if (!subfolder.empty() && !IsContainedPath(subfolder.c_str(), true))
        warn(number, Quoted(raw) + " has the subfolder " + Quoted(subfolder) +
                         ", which leaves the special folder: the module makes no shortcut");
    }
  }
  // A block left open is reported at the line that opened it.
  if (blockOpenedAt)
    warn(blockOpenedAt, "the text block that starts here has no closing \"}\" line: it takes the rest of the script");
  return out;
}

std::vector<ScriptWarning> CheckScriptTargets(const std::string& script, const std::vector<std::string>& payloadFiles) {
  std::vector<std::string> files;
  // Payload names are lowered once here. Matching is then exact against the program names after
  // they are lowered too.
  for (const std::string& f : payloadFiles) files.push_back(LowerName(f));
  auto inPayload = [&](const std::string& name) {
    for (const std::string& f : files)
      if (f == name) return true;
    return false;
  };
  std::vector<ScriptWarning> out;
  std::vector<std::string> lines = SplitLines(script);
  for (size_t index = 0; index < lines.size(); index++) {
    const std::string& line = lines[index];
    size_t equals = line.find('=');
    // Lines are matched without tracking blocks, so block text that looks like a command is
    // checked as well.
    if (equals == std::string::npos) continue;
    const CommandInfo* command = FindCommand(line.substr(0, equals));
    if (!command) continue;
    std::string name = command->word, value = line.substr(equals + 1);
    bool shortcut = name == "Shortcut";
    if (!shortcut && name != "Setup" && name != "Presetup") continue;
    if (shortcut) {
      // The second of the comma-separated values is the target and its arguments.
      size_t first = value.find(',');
      if (first == std::string::npos) continue;
      size_t second = value.find(',', first + 1);
      value = value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    std::string written = ProgramOf(value);
    std::string program = LowerName(written);
    while (program.compare(0, 2, ".\\") == 0) program.erase(0, 2);
    if (program.empty() || program.find('%') != std::string::npos || program.find(':') != std::string::npos ||
        program[0] == '\\')
      continue;  // absolute, or known only where the installer runs
    // "setup.exe/s": the module ends the program at the slash when that file exists.
    size_t slash = written.find('/');
    // The slash is looked for in the name as written. For example, setup.exe/s is accepted when
    // setup.exe is in the payload.
    if (slash != std::string::npos && inPayload(LowerName(written.substr(0, slash)))) continue;
    bool bare = program.find('\\') == std::string::npos;
    // Setup and Presetup also accept a payload file named with ".exe" added; Shortcut needs the
    // exact name.
    if (inPayload(program) || (!shortcut && inPayload(program + ".exe"))) continue;
    if (!shortcut && bare && IsSystemProgram(program)) continue;
    // The warning shows the program name in its original case, not lowered.
    std::string shown = Quoted(ProgramOf(value));
    if (shortcut)
      out.push_back({int(index) + 1, "the shortcut's target " + shown + " is not in the payload: the shortcut "
                                         "would lead nowhere"});
    else if (name == "Presetup")
      out.push_back({int(index) + 1, "the Presetup program " + shown + " is neither in the payload nor a program "
                                         "of the system: the module skips the line without a word"});
    else
      out.push_back({int(index) + 1, "the Setup program " + shown + " is neither in the payload nor a program "
                                         "of the system: it will not start"});
  }
  return out;
}

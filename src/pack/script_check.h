// Checks an installer's script the way the module will read it, for the person building the
// installer: lines the module ignores although they look meant as commands, values it reads
// differently than they look, and text it will show in another code page.
#pragma once
#include <string>
#include <vector>

struct ScriptWarning {
  int line;  // 1-based; 0 for the script as a whole
  std::string text;
};

// The command word a script line starts with, in the module's spelling ("Title"), or "" when
// the module reads the line as no command.
std::string ScriptCommandOfLine(const std::string& line);

// Everything in the script that the module reads differently than its author likely meant.
std::vector<ScriptWarning> CheckScript(const std::string& script);

// Setup, Presetup and Shortcut lines whose program or target the installer will not find:
// neither in the payload (payloadFiles: the stored names of its files, "\" between folders) nor,
// for Setup and Presetup, a program of the system's own folders ("cmd", "msiexec", ...).
// Absolute names and names with environment variables are not judged.
std::vector<ScriptWarning> CheckScriptTargets(const std::string& script, const std::vector<std::string>& payloadFiles);

// kiv sfx: builds an installer: the module, an optional translation block, and an archive whose
// comment is the installer's script.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "archive/charset.h"
#include "base/run_context.h"
#include "cli/cancel_signal.h"
#include "cli/cli_archive.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "pack/installer.h"
#include "pack/installer_resources.h"
#include "pack/pack_job.h"
#include "pack/script_check.h"
#include "pack/script_text.h"
#include "sys/secure_wipe.h"

namespace {

// The default module file name, looked for by FindModule and named in the error when no module is
// found.
const char kModuleName[] = "zolvexsfx.exe";

void Usage() {
  fprintf(stderr,
          "usage: kiv sfx -o SETUP.EXE [--script FILE] [--lang FILE] [--module FILE] [options] PATHS...\n"
          "       kiv sfx --lang-template\n"
          "       kiv sfx --resources PROGRAM.EXE\n"
          "  -o FILE              the installer to write\n"
          "  --script FILE        the installer's script (stored as the archive comment)\n"
          "  --intro FILE         the introduction text, from a file (added to the script as Text)\n"
          "  --license FILE       the license text, from a file (added to the script as License)\n"
          "  --license-title T    the license dialog's title (with --license)\n"
          "  --codepage CP        convert UTF-8 script, texts and translation to the Windows code\n"
          "                       page CP (1250..1258) that the installer's users have\n"
          "  --strict             script warnings stop the build\n"
          "  --all-times          store creation and access times too (by default a file gets its\n"
          "                       modification time; created and accessed are when it is installed)\n"
          "  --lang FILE          a translation block to place in the installer\n"
          "  --module FILE        the self-extracting module (default: zolvexsfx.exe beside kiv)\n"
          "  --icon FILE.ico      the installer's icon\n"
          "  --version-info K=V   version information shown in the file's properties; K is one of\n"
          "                       ProductName, ProductVersion, CompanyName, FileDescription,\n"
          "                       FileVersion, LegalCopyright, ... (repeat the option)\n"
          "  --execution-level L  asInvoker, highestAvailable or requireAdministrator\n"
          "  --lang-template      print every text of the installer with its key, for a translator\n"
          "  --resources FILE     print the icon, version information and execution level of FILE\n"
          "and every option of kiv a (methods, -s, -p, -hp, -v, ...).\n");
}

// Reads in 64 KiB chunks. The output is cleared only after the open succeeds; false means the open
// failed or a read error occurred.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>* out) {
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool FileExists(const std::string& name) {
  // Existence is tested by opening for reading, so a file that cannot be opened counts as missing.
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The folder of the running kiv executable, with a trailing separator.
std::string OwnFolder() {
  char path[4096] = {};
#ifdef _WIN32
  // A result that fills the buffer may be truncated, so it is treated as unknown, like a failure.
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path) - 1);
  if (n == 0 || n >= sizeof(path) - 1) return "";
  const char* sep = "\\/";
#else
  // readlink does not terminate the path, so the terminator is set from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  path[n] = 0;
  const char* sep = "/";
#endif
  std::string s(path);
  // On Windows both separators count, so the cut lands after the last "\" or "/".
  size_t cut = s.find_last_of(sep);
  return cut == std::string::npos ? "" : s.substr(0, cut + 1);
}

// Where a module may be: the KIV_SFX_MODULE variable, beside kiv, the Windows build beside a
// native build, and the installed share folder.
std::string FindModule() {
  // A non-empty KIV_SFX_MODULE naming an existing file wins. Otherwise the candidates are tried in
  // order. When the own folder is unknown none is tried, and "" means no module was found.
  if (const char* env = getenv("KIV_SFX_MODULE"))
    if (*env && FileExists(env)) return env;
  std::string own = OwnFolder();
  const std::string candidates[] = {own + kModuleName, own + "../win32/" + kModuleName,
                                    own + "../share/kiv/" + kModuleName};
  for (const std::string& c : candidates)
    if (!own.empty() && FileExists(c)) return c;
  return "";
}

// Progress while the archive is written: a line per item like kiv a, or on a terminal one line
// that counts the bytes done.
class SfxProgress : public PackProgress {
 public:
  // The total of all item sizes is the base for the percentage. Whether stdout (descriptor 1) is a
  // terminal picks between the one-line display and a line per item.
  SfxProgress(const std::vector<PackItem>& items, bool quiet) : quiet(quiet) {
    for (const PackItem& item : items) total += item.size;
    terminal = IsTerminal(1);
  }
  void OnItem(const PackItem& item) override {
    // Off a terminal nothing is printed when an item starts; its line comes when it is done.
    if (quiet || !terminal) return;
    Show(item.path.c_str());
  }
  void OnItemDone(const PackItem& item, uint64_t packedSize) override {
    // done grows even when quiet, so the count stays right whatever is shown.
    done += item.size;
    if (quiet) return;
    if (terminal)
      Show(item.path.c_str());
    else
      printf("Adding %-50s %s\n", ShownText(item.path).c_str(), item.folder ? "folder" : "OK");
  }
  bool Cancelled() override { return CancelAsked(); }
  void OnError(const char* text) override {
    // The progress line is wiped first so that the message does not follow the percentage on the
    // same line.
    Clear();
    fprintf(stderr, "%s\n", ShownText(text).c_str());
  }
  void Clear() {
    if (!shown) return;
    // Overwrites the line with 79 blanks and returns to its start.
    printf("\r%*s\r", 79, "");
    fflush(stdout);
    shown = false;
  }

 private:
  void Show(const char* name) {
    // done 300 of a total of 1200 shows 25%; with a total of 0 it shows 100%.
    int percent = total ? int(done * 100 / total) : 100;
    std::string shownName = ShownText(name);
    // Longer names keep their last 57 characters behind "...", so the column stays 60 wide.
    if (shownName.size() > 60) shownName = "..." + shownName.substr(shownName.size() - 57);
    printf("\r%3d%%  %-60s", percent, shownName.c_str());
    fflush(stdout);
    shown = true;
  }
  bool quiet, terminal = false, shown = false;
  uint64_t total = 0, done = 0;
};

// Collects all warnings of the build. They are printed together before anything is written, and
// their count decides --strict.
struct Warnings {
  std::vector<std::string> lines;
  void Add(const std::string& where, const std::string& text) { lines.push_back(where + text); }
};

// Reads a text file for the script (intro or license) as the lines of a text block.
bool ReadTextForScript(const std::string& name, std::string* block, Warnings* warnings) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(name, &bytes)) {
    fprintf(stderr, "kiv sfx: cannot read %s\n", name.c_str());
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  // A NUL byte anywhere rejects the file as text.
  if (text.find('\0') != std::string::npos) {
    fprintf(stderr, "kiv sfx: %s holds a NUL byte: it is no text file\n", name.c_str());
    return false;
  }
  // TextBlockFromFile reports the numbers of the lines it guarded, and each of them becomes a
  // warning naming the file and line.
  std::vector<int> guarded;
  *block = TextBlockFromFile(text, &guarded);
  for (int line : guarded)
    warnings->Add(name + " line " + std::to_string(line) + ": ",
                  "the line begins like a script command or a brace; a blank was put in front so that the "
                  "installer shows it as text");
  return true;
}

// Converts UTF-8 to the code page the installer's users have. Without --codepage a non-ASCII text
// is kept and a warning says how the module will read it.
bool ToCodePage(const std::string& what, std::string* text, int codePage) {
  // A text that is no UTF-8 is taken to be in the code page already.
  if (codePage == 0 || IsAsciiText(*text) || !IsUtf8Text(*text)) return true;
  // A failed conversion prints the problem and leaves the text unchanged. The caller then stops
  // the build.
  std::string converted, problem;
  if (!Utf8ToCodePage(*text, codePage, &converted, &problem)) {
    fprintf(stderr, "kiv sfx: %s: %s\n", what.c_str(), problem.c_str());
    return false;
  }
  *text = converted;
  return true;
}

// Volumes of an installer: the first one is the name given; the others follow the extension
// scheme (setup.exe, setup.k00, setup.k01, ...), which the module finds from the first name. A
// name that already carries a part number (setup.part1.exe) keeps the numbered scheme.
bool HasPartNumber(const std::string& name) {
  // "dir/setup.part1.exe" has stem "setup.part1". The digits start at index 10, and ".part" found
  // at 5 gives 5+5=10, so the result is true. "setup.exe" has no trailing digits and "setup7.exe"
  // has no ".part", so both give false.
  size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  size_t digits = stem.size();
  while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') digits--;
  if (digits == stem.size()) return false;
  size_t part = stem.rfind(".part");
  return part != std::string::npos && part + 5 == digits;
}

// The stored names of the payload's files, for the check of the script's programs.
std::vector<std::string> PayloadFiles(const std::vector<PackItem>& items) {
  // Folders are skipped. Each archive name is widened into a terminated WChar buffer and converted
  // with three UTF-8 bytes allowed per unit; a name whose conversion fails is left out.
  std::vector<std::string> names;
  for (const PackItem& item : items) {
    if (item.folder) continue;
    std::vector<WChar> wide(item.archiveName.begin(), item.archiveName.end());
    wide.push_back(0);
    std::vector<char> utf8(wide.size() * 3 + 1);
    if (Utf8FromWide(wide.data(), utf8.data(), utf8.size())) names.push_back(utf8.data());
  }
  return names;
}

}  // namespace

// Options only sfx knows are taken here; everything else goes to rest for ParsePackArguments.
// --lang-template and --help end the command as soon as they are met, and --resources reports on a
// file without building anything.
int RunSfxCommand(RunContext& run, int argc, char** argv) {
  std::string output, script, lang, module, intro, license, licenseTitle, iconFile, resourcesOf;
  int codePage = 0;
  bool strict = false, licenseTitleGiven = false, allTimes = false;
  InstallerResourceOptions resourceOptions;
  std::vector<char*> rest;  // what is left for the options kiv a shares
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    // Takes the next argument as the option's value and advances i past it. At the end of the
    // arguments it prints an error, and the caller returns ExitFatal.
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) {
        fprintf(stderr, "kiv sfx: %s needs a value\n", a);
        return false;
      }
      *target = argv[++i];
      return true;
    };
    std::string text;
    if (strcmp(a, "--lang-template") == 0) {
      std::string out = TranslationTemplate();
      fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      Usage();
      return 0;
    }
    if (strcmp(a, "-o") == 0) {
      if (!value(&output)) return ExitFatal;
    } else if (strcmp(a, "--script") == 0) {
      if (!value(&script)) return ExitFatal;
    } else if (strcmp(a, "--lang") == 0) {
      if (!value(&lang)) return ExitFatal;
    } else if (strcmp(a, "--module") == 0) {
      if (!value(&module)) return ExitFatal;
    } else if (strcmp(a, "--intro") == 0) {
      if (!value(&intro)) return ExitFatal;
    } else if (strcmp(a, "--license") == 0) {
      if (!value(&license)) return ExitFatal;
    } else if (strcmp(a, "--license-title") == 0) {
      if (!value(&licenseTitle)) return ExitFatal;
      licenseTitleGiven = true;
    } else if (strcmp(a, "--strict") == 0) {
      strict = true;
    } else if (strcmp(a, "--all-times") == 0) {
      allTimes = true;
    } else if (strcmp(a, "--codepage") == 0) {
      if (!value(&text)) return ExitFatal;
      // atoi turns text that is not a number into 0; IsKnownCodePage decides what is accepted.
      codePage = atoi(text.c_str());
      if (!IsKnownCodePage(codePage)) {
        fprintf(stderr, "kiv sfx: --codepage takes a Windows code page from 1250 to 1258\n");
        return ExitFatal;
      }
    } else if (strcmp(a, "--icon") == 0) {
      if (!value(&iconFile)) return ExitFatal;
    } else if (strcmp(a, "--version-info") == 0) {
      if (!value(&text)) return ExitFatal;
      size_t equals = text.find('=');
      // The key is the part before the first '=' as CanonicalVersionKey returns it; a missing '='
      // or an unknown key leaves it empty. The value keeps any later '=', so
      // "ProductVersion=1.2=b" stores "1.2=b".
      std::string key = equals == std::string::npos ? "" : CanonicalVersionKey(text.substr(0, equals));
      if (key.empty()) {
        fprintf(stderr, "kiv sfx: --version-info takes KEY=VALUE with KEY one of ProductName, ProductVersion, "
                        "CompanyName, FileDescription, FileVersion, LegalCopyright, LegalTrademarks, Comments, "
                        "InternalName, OriginalFilename, PrivateBuild, SpecialBuild\n");
        return ExitFatal;
      }
      // Each --version-info adds one more string, in the order given.
      resourceOptions.versionStrings.push_back({key, text.substr(equals + 1)});
    } else if (strcmp(a, "--execution-level") == 0) {
      if (!value(&text)) return ExitFatal;
      resourceOptions.executionLevel = CanonicalExecutionLevel(text);
      if (resourceOptions.executionLevel.empty()) {
        fprintf(stderr, "kiv sfx: --execution-level takes asInvoker, highestAvailable or requireAdministrator\n");
        return ExitFatal;
      }
    } else if (strcmp(a, "--resources") == 0) {
      if (!value(&resourcesOf)) return ExitFatal;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!resourcesOf.empty()) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(resourcesOf, &image)) {
      fprintf(stderr, "kiv sfx: cannot read %s\n", resourcesOf.c_str());
      return ExitOpenFailed;
    }
    InstallerResourceReport report;
    std::string error;
    if (!ReadInstallerResources(image, &report, &error)) {
      fprintf(stderr, "kiv sfx: %s: %s\n", resourcesOf.c_str(), error.c_str());
      return ExitFatal;
    }
    std::string out = FormatResourceReport(report);
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  PackOptions options;
  // By default only the modification time is stored; --all-times turns that off.
  options.onlyModificationTime = !allTimes;
  std::vector<std::string> paths;
  bool quiet = false;
  // The pack options shared with kiv a come from the leftover arguments. They also set the volume
  // size, the password and quiet.
  if (!ParsePackArguments(int(rest.size()), rest.data(), &options, nullptr, &paths, &quiet, "sfx"))
    return ExitFatal;
  if (output.empty() || paths.empty()) {
    Usage();
    return ExitFatal;
  }
  if (licenseTitleGiven && license.empty()) {
    fprintf(stderr, "kiv sfx: --license-title needs --license FILE\n");
    return ExitFatal;
  }
  // The module is searched for only when --module was not given.
  if (module.empty()) module = FindModule();
  std::vector<uint8_t> moduleBytes, translation;
  if (module.empty() || !ReadWholeFile(module, &moduleBytes)) {
    fprintf(stderr, "kiv sfx: cannot read the module %s (give it with --module)\n",
            module.empty() ? kModuleName : module.c_str());
    return ExitOpenFailed;
  }
  if (!lang.empty() && !ReadWholeFile(lang, &translation)) {
    fprintf(stderr, "kiv sfx: cannot read %s\n", lang.c_str());
    return ExitOpenFailed;
  }
  // The script is read straight into the archive comment. It is then rebuilt below with the text
  // blocks and any code page conversion.
  if (!script.empty() && !ReadWholeFile(script, &options.comment)) {
    fprintf(stderr, "kiv sfx: cannot read %s\n", script.c_str());
    return ExitOpenFailed;
  }
  if (!iconFile.empty() && !ReadWholeFile(iconFile, &resourceOptions.icon)) {
    fprintf(stderr, "kiv sfx: cannot read %s\n", iconFile.c_str());
    return ExitOpenFailed;
  }

  // The script: the author's file, then the texts taken from files.
  Warnings warnings;
  std::string scriptText(options.comment.begin(), options.comment.end());
  if (!intro.empty() || !license.empty()) {
    // A script that does not end in a line break gets CRLF before the appended blocks, so the
    // first block starts on its own line.
    if (!scriptText.empty() && scriptText.back() != '\n' && scriptText.back() != '\r') scriptText += "\r\n";
    std::string block;
    if (!intro.empty()) {
      if (!ReadTextForScript(intro, &block, &warnings)) return ExitOpenFailed;
      // The intro becomes a Text block in braces, in CRLF lines.
      scriptText += "Text\r\n{\r\n" + block + "}\r\n";
    }
    if (!license.empty()) {
      if (!ReadTextForScript(license, &block, &warnings)) return ExitOpenFailed;
      std::string title = licenseTitle;
      // Line breaks in the title become blanks, so the title stays on the License= line.
      for (char& c : title)
        if (c == '\r' || c == '\n') c = ' ';
      scriptText += "License=" + title + "\r\n{\r\n" + block + "}\r\n";
    }
  }
  std::vector<PackItem> items;
  std::string bad;
  std::vector<std::string> inputWarnings;  // inputs left out or renamed: the installer lacks them
  // A path that cannot be found stops the build. Inputs left out or renamed become warnings, and
  // after a successful pack they also raise the exit code.
  if (!CollectInputs(paths, &items, &bad, InputOptions(), &inputWarnings)) {
    fprintf(stderr, "kiv sfx: cannot find %s\n", ShownText(bad).c_str());
    return ExitOpenFailed;
  }
  for (const std::string& w : inputWarnings) warnings.Add("", w);
  std::vector<ScriptWarning> scriptWarnings = CheckScript(scriptText);
  // The script is checked on its own, and its program references are checked against the files the
  // payload stores.
  for (const ScriptWarning& w : CheckScriptTargets(scriptText, PayloadFiles(items))) scriptWarnings.push_back(w);
  for (const ScriptWarning& w : scriptWarnings) {
    if (w.line == 0 && codePage != 0) continue;  // the conversion below takes care of the code page
    warnings.Add(w.line ? "script line " + std::to_string(w.line) + ": " : "script: ", w.text);
  }
  std::string langText(translation.begin(), translation.end());
  // This warning appears only without --codepage and only for a non-ASCII translation that is
  // valid UTF-8.
  if (codePage == 0 && !IsAsciiText(langText) && IsUtf8Text(langText))
    warnings.Add(lang + ": ", "the translation holds UTF-8 text, but the module reads it in the Windows code page "
                             "of the user's system: build with --codepage to convert it");
  // Script and translation are converted before anything is written. A conversion failure stops
  // the build with ExitFatal.
  if (!ToCodePage("script", &scriptText, codePage) || !ToCodePage(lang, &langText, codePage)) return ExitFatal;
  // The converted texts replace the bytes that become the archive comment and the translation
  // block.
  options.comment.assign(scriptText.begin(), scriptText.end());
  translation.assign(langText.begin(), langText.end());
  // An entry whose placeholders differ from its text's would be left unused by the module (it
  // shows the untranslated text): such a block is refused, naming the entries.
  std::vector<std::string> placeholderProblems = TranslationPlaceholderProblems(translation);
  for (const std::string& p : placeholderProblems) fprintf(stderr, "kiv sfx: %s: %s\n", lang.c_str(), p.c_str());
  if (!placeholderProblems.empty()) {
    fprintf(stderr, "kiv sfx: %s: the translation is refused; nothing written\n", lang.c_str());
    return ExitFatal;
  }
  // All warnings are printed before the build. With --strict any warning ends the command, and the
  // count is given.
  for (const std::string& w : warnings.lines) fprintf(stderr, "kiv sfx: warning: %s\n", ShownText(w).c_str());
  if (strict && !warnings.lines.empty()) {
    fprintf(stderr, "kiv sfx: %zu warning(s); nothing written (--strict)\n", warnings.lines.size());
    return ExitFatal;
  }

  std::string error;
  // Icon, version strings and execution level are applied to the in-memory module bytes. The
  // installer prefix is then built from those bytes and the translation.
  if (!ApplyInstallerResources(&moduleBytes, resourceOptions, &error)) {
    fprintf(stderr, "kiv sfx: %s: %s\n", module.c_str(), error.c_str());
    return ExitFatal;
  }
  if (!BuildInstallerPrefix(moduleBytes, translation, &options.prefix, &error)) {
    fprintf(stderr, "kiv sfx: %s\n", error.c_str());
    return ExitFatal;
  }
  // Without a part number in the output name, a volume set uses the extension scheme, so setup.exe
  // goes on with setup.k00. "setup.part1.exe" keeps numbered names.
  if (options.volumeSize && !options.oldVolumeNames && !HasPartNumber(output)) options.oldVolumeNames = true;
  SfxProgress progress(items, quiet);
  // The cancel handler is installed before packing, because SfxProgress::Cancelled asks
  // CancelAsked while RunPack works.
  CatchCancel();
  int code = RunPack(run, output, items, options, &progress);
  // Any progress line is cleared before the final message or the return.
  progress.Clear();
  // The password bytes are wiped once packing ends, whatever its result.
  SecureWipe(options.password.data(), options.password.size());
  if (code == 0 && !quiet) printf("kiv sfx: wrote %s\n", output.c_str());
  // A pack that succeeded but left inputs out or renamed them returns ExitWarning.
  if (code == ExitOk && !inputWarnings.empty()) code = ExitWarning;
  return code;
}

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

#include "base/error_state.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "pack/installer.h"
#include "pack/pack_job.h"
#include "sys/secure_wipe.h"

namespace {

const char kModuleName[] = "zolvexsfx.exe";

void Usage() {
  fprintf(stderr,
          "usage: kiv sfx -o SETUP.EXE [--script FILE] [--lang FILE] [--module FILE] [options] PATHS...\n"
          "       kiv sfx --lang-template\n"
          "  -o FILE          the installer to write\n"
          "  --script FILE    the installer's script (stored as the archive comment)\n"
          "  --lang FILE      a translation block to place in the installer\n"
          "  --module FILE    the self-extracting module (default: zolvexsfx.exe beside kiv)\n"
          "  --lang-template  print every text of the installer with its key, for a translator\n"
          "and every option of kiv a (methods, -s, -p, -hp, -v, ...).\n");
}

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
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The folder of the running kiv executable, with a trailing separator.
std::string OwnFolder() {
  char path[4096] = {};
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path) - 1);
  if (n == 0 || n >= sizeof(path) - 1) return "";
  const char* sep = "\\/";
#else
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  path[n] = 0;
  const char* sep = "/";
#endif
  std::string s(path);
  size_t cut = s.find_last_of(sep);
  return cut == std::string::npos ? "" : s.substr(0, cut + 1);
}

// Where a module may be: the KIV_SFX_MODULE variable, beside kiv, the Windows build beside a
// native build, and the installed share folder.
std::string FindModule() {
  if (const char* env = getenv("KIV_SFX_MODULE"))
    if (*env && FileExists(env)) return env;
  std::string own = OwnFolder();
  const std::string candidates[] = {own + kModuleName, own + "../win32/" + kModuleName,
                                    own + "../share/kiv/" + kModuleName};
  for (const std::string& c : candidates)
    if (!own.empty() && FileExists(c)) return c;
  return "";
}

}  // namespace

int RunSfxCommand(int argc, char** argv) {
  std::string output, script, lang, module;
  std::vector<char*> rest;  // what is left for the options kiv a shares
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) {
        fprintf(stderr, "kiv sfx: %s needs a value\n", a);
        return false;
      }
      *target = argv[++i];
      return true;
    };
    if (strcmp(a, "--lang-template") == 0) {
      std::string text = TranslationTemplate();
      fwrite(text.data(), 1, text.size(), stdout);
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
    } else {
      rest.push_back(argv[i]);
    }
  }
  PackOptions options;
  std::vector<std::string> paths;
  bool quiet = false;
  if (!ParsePackArguments(int(rest.size()), rest.data(), &options, nullptr, &paths, &quiet, "sfx"))
    return ExitFatal;
  if (output.empty() || paths.empty()) {
    Usage();
    return ExitFatal;
  }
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
  if (!script.empty() && !ReadWholeFile(script, &options.comment)) {
    fprintf(stderr, "kiv sfx: cannot read %s\n", script.c_str());
    return ExitOpenFailed;
  }
  std::string error;
  if (!BuildInstallerPrefix(moduleBytes, translation, &options.prefix, &error)) {
    fprintf(stderr, "kiv sfx: %s\n", error.c_str());
    return ExitFatal;
  }
  std::vector<PackItem> items;
  std::string bad;
  if (!CollectInputs(paths, &items, &bad)) {
    fprintf(stderr, "kiv sfx: cannot find %s\n", bad.c_str());
    return ExitOpenFailed;
  }
  PackProgress silent;
  int code = RunPack(output, items, options, &silent);
  SecureWipe(options.password.data(), options.password.size());
  if (code == 0 && !quiet) printf("kiv sfx: wrote %s\n", output.c_str());
  return code;
}

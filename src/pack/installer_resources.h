// What an installer shows of itself in Windows: its icon, its version information and the
// execution level its manifest asks for. kiv sfx changes them in its copy of the module.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct InstallerResourceOptions {
  std::vector<uint8_t> icon;  // the bytes of an .ico file; empty: keep the module's icon
  std::vector<std::pair<std::string, std::string>> versionStrings;  // key (canonical) -> UTF-8 value
  std::string executionLevel;  // "asInvoker", "highestAvailable", "requireAdministrator" or empty
  bool Empty() const { return icon.empty() && versionStrings.empty() && executionLevel.empty(); }
};

// The version keys Windows shows, in their spelling; "" when key (any case) is none of them.
std::string CanonicalVersionKey(const std::string& key);
// The execution level in its spelling; "" when it is none of the three.
std::string CanonicalExecutionLevel(const std::string& level);

// Changes the module's resources as the options say. False, with a reason, when the icon file or
// the module cannot be used.
bool ApplyInstallerResources(std::vector<uint8_t>* module, const InstallerResourceOptions& options,
                             std::string* error);

// What a program file shows of itself, read back from its resources.
struct InstallerResourceReport {
  std::vector<std::pair<int, int>> iconSizes;  // width x height of each image of the main icon
  int iconBits = 0;                            // colour depth of the largest image
  std::string fileVersion, productVersion;     // from the fixed version record ("1.2.3.4")
  std::vector<std::pair<std::string, std::string>> versionStrings;  // UTF-8
  std::string executionLevel;                  // "" when the manifest names none
  bool hasManifest = false;
};
bool ReadInstallerResources(const std::vector<uint8_t>& image, InstallerResourceReport* report, std::string* error);
// The report as lines of text ("icon: 16x16 32x32", "version FileVersion: 1.0", ...).
std::string FormatResourceReport(const InstallerResourceReport& report);

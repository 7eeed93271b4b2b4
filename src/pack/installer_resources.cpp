/*
 * Edits and reports the resources of a Windows program image through PeResources. It can replace
 * the main icon group with the images of an .ico file, write a version resource from key/value
 * strings, and set the manifest's requested execution level. It can also read those three back
 * into a report and format that report as text. ApplyInstallerResources reads all resources once
 * and changes them in memory. It writes them back with a single Write at the end, reached only
 * when every requested change succeeded. Version data is built and parsed as nested blocks, whose
 * 16-bit lengths are filled in after their contents are written.
 */
#include "pack/installer_resources.h"

#include <cstdio>
#include <cstring>

#include "pack/pe_resources.h"

namespace {

constexpr uint16_t kModuleIcon = 100;  // the module's icon group
constexpr uint16_t kEnglishUs = 0x0409;

const char* const kVersionKeys[] = {"ProductName", "ProductVersion", "CompanyName", "FileDescription",
                                    "FileVersion", "LegalCopyright", "LegalTrademarks", "Comments",
                                    "InternalName", "OriginalFilename", "PrivateBuild", "SpecialBuild"};
const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Little-endian reads with no bounds check: callers must make sure the bytes lie inside b.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(Get16(b, at)) | (uint32_t(Get16(b, at + 2)) << 16); }
void Push16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Push32(std::vector<uint8_t>& b, uint32_t v) {
  Push16(b, v & 0xFFFF);
  Push16(b, v >> 16);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// Folds ASCII letters only; all other bytes must match exactly.
bool SameNoCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    // The lead byte alone sets the sequence length, and continuation bytes past the end of the
    // string are not read. Code points from 0x10000 up are split into a surrogate pair: U+1F600
    // becomes 0xD83D 0xDE00.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (n > 1) code = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < utf8.size(); k++) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // A high surrogate is combined with whatever unit follows it into one code point before
    // encoding.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---- icons ----------------------------------------------------------------------------------

// The icon group a program shows: the module's (100), or the first one.
const Resource* MainIconGroup(const PeResources& resources) {
  if (const Resource* r = resources.Find(ResourceKey::Id(RtGroupIcon), ResourceKey::Id(kModuleIcon))) return r;
  for (const Resource& r : resources.items)
    if (r.type == ResourceKey::Id(RtGroupIcon)) return &r;
  return nullptr;
}

bool ReplaceIcon(PeResources* resources, const std::vector<uint8_t>& ico, std::string* error) {
  // An .ico file starts with a reserved 0, type 1 and an image count, followed by 16-byte
  // directory entries; all the entries must fit before any is read.
  if (ico.size() < 6 || Get16(ico, 0) != 0 || Get16(ico, 2) != 1 || Get16(ico, 4) == 0) {
    *error = "the icon file is not an .ico file";
    return false;
  }
  uint16_t count = Get16(ico, 4);
  if (6 + size_t(count) * 16 > ico.size()) {
    *error = "the icon file is damaged";
    return false;
  }
  ResourceKey groupName = ResourceKey::Id(kModuleIcon);
  uint16_t language = kEnglishUs;
  // The new group takes the old group's name and language. The old group's images are removed by
  // the ids stored in the last two bytes of each 14-byte group entry.
  if (const Resource* old = MainIconGroup(*resources)) {
    groupName = old->name;
    language = old->language;
    // The images of the old group go with it.
    std::vector<uint8_t> group = old->data;
    for (size_t i = 0; group.size() >= 6 && i < Get16(group, 4) && 6 + i * 14 + 14 <= group.size(); i++)
      resources->Remove(ResourceKey::Id(RtIcon), ResourceKey::Id(Get16(group, 6 + i * 14 + 12)));
  }
  uint16_t nextId = 1;
  // New image ids start one above the highest numbered icon left (an icon whose name string is
  // empty), so they do not collide with other groups' icons.
  for (const Resource& r : resources->items)
    if (r.type == ResourceKey::Id(RtIcon) && r.name.name.empty() && r.name.id >= nextId) nextId = uint16_t(r.name.id + 1);
  std::vector<uint8_t> group;
  Push16(group, 0);
  Push16(group, 1);
  Push16(group, count);
  for (uint16_t i = 0; i < count; i++) {
    size_t entry = 6 + size_t(i) * 16;
    uint32_t size = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
    // Written as size > ico.size() - offset after offset is checked, so offset + size is never
    // computed and cannot overflow.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
      *error = "the icon file is damaged";
      return false;
    }
    Resource image;
    image.type = ResourceKey::Id(RtIcon);
    image.name = ResourceKey::Id(uint16_t(nextId + i));
    image.language = language;
    image.data.assign(ico.begin() + offset, ico.begin() + offset + size);
    resources->Set(std::move(image));
    // A group entry is these first 12 bytes of the .ico entry followed by a 2-byte resource id in
    // place of the 4-byte file offset, 14 bytes in all.
    group.insert(group.end(), ico.begin() + long(entry), ico.begin() + long(entry + 12));  // size, colours, planes, bits, bytes
    Push16(group, uint16_t(nextId + i));
  }
  Resource r;
  r.type = ResourceKey::Id(RtGroupIcon);
  r.name = groupName;
  r.language = language;
  r.data = std::move(group);
  resources->Set(std::move(r));
  return true;
}

// ---- version information --------------------------------------------------------------------

void Align4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Writes a block header: a length word left at 0 for EndBlock to fill in, the value length, and
// the type (1 for text, 0 for binary). The UTF-16 key and its terminator follow, padded to four
// bytes. Returns where the block starts.
size_t BeginBlock(std::vector<uint8_t>& b, const std::u16string& key, uint16_t valueLength, uint16_t type) {
  Align4(b);
  size_t start = b.size();
  Push16(b, 0);
  Push16(b, valueLength);
  Push16(b, type);
  for (char16_t c : key) Push16(b, c);
  Push16(b, 0);
  Align4(b);
  return start;
}

// The length covers everything written since start, children included, and is stored in 16 bits.
void EndBlock(std::vector<uint8_t>& b, size_t start) { Put16(b, start, uint32_t(b.size() - start)); }

// "1.2.3.4" (missing parts are 0) as the two words of the fixed record.
void ParseVersion(const std::string& text, uint32_t* high, uint32_t* low) {
  // Each part ends at the first non-digit and keeps its low 16 bits. Example: "2.10" gives parts
  // 2, 10, 0 and 0, so high is 0x0002000A and low is 0.
  unsigned parts[4] = {0, 0, 0, 0};
  const char* p = text.c_str();
  for (int i = 0; i < 4 && *p; i++) {
    unsigned v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + unsigned(*p++ - '0');
    parts[i] = v & 0xFFFF;
    if (*p != '.') break;
    p++;
  }
  *high = (parts[0] << 16) | parts[1];
  *low = (parts[2] << 16) | parts[3];
}

std::vector<uint8_t> BuildVersionInfo(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::string fileVersion, productVersion;
  for (auto& s : strings) {
    if (s.first == "FileVersion") fileVersion = s.second;
    if (s.first == "ProductVersion") productVersion = s.second;
  }
  // When only one version is given, the other takes its value.
  if (fileVersion.empty()) fileVersion = productVersion;
  if (productVersion.empty()) productVersion = fileVersion;
  std::vector<uint8_t> b;
  // The 52 bytes are the 13 words of the fixed record pushed below.
  size_t root = BeginBlock(b, u"VS_VERSION_INFO", 52, 0);
  uint32_t fileHigh, fileLow, productHigh, productLow;
  ParseVersion(fileVersion, &fileHigh, &fileLow);
  ParseVersion(productVersion, &productHigh, &productLow);
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, fileHigh, fileLow, productHigh, productLow, 0x3F, 0,
                              0x00040004 /* NT, Win32 */, 1 /* application */, 0, 0, 0};
  for (uint32_t v : fixed) Push32(b, v);
  size_t stringInfo = BeginBlock(b, u"StringFileInfo", 0, 1);
  size_t table = BeginBlock(b, u"040904B0", 0, 1);  // US English, Unicode
  auto put = [&](const std::string& key, const std::string& value) {
    std::u16string text = Utf16(value);
    // For text values the length counts UTF-16 units, terminator included, not bytes.
    size_t s = BeginBlock(b, Utf16(key), uint16_t(text.size() + 1), 1);
    for (char16_t c : text) Push16(b, c);
    Push16(b, 0);
    EndBlock(b, s);
  };
  bool hasFileVersion = false, hasProductVersion = false;
  for (auto& s : strings) {
    put(s.first, s.second);
    hasFileVersion |= s.first == "FileVersion";
    hasProductVersion |= s.first == "ProductVersion";
  }
  // A version taken from the other key is also added as a string, so both strings exist whenever
  // either one was given.
  if (!hasFileVersion && !fileVersion.empty()) put("FileVersion", fileVersion);
  if (!hasProductVersion && !productVersion.empty()) put("ProductVersion", productVersion);
  EndBlock(b, table);
  EndBlock(b, stringInfo);
  size_t varInfo = BeginBlock(b, u"VarFileInfo", 0, 1);
  size_t translation = BeginBlock(b, u"Translation", 4, 0);
  Push16(b, kEnglishUs);
  // The translation entry names US English with code page 1200, which is UTF-16.
  Push16(b, 1200);
  EndBlock(b, translation);
  EndBlock(b, varInfo);
  EndBlock(b, root);
  return b;
}

// Walks a version block: its key, its value's bytes, and its children.
struct VersionBlock {
  std::u16string key;
  size_t valueAt = 0, valueBytes = 0, childrenAt = 0, end = 0;
  uint16_t type = 0;
};

// Reads the header at at, then the NUL-terminated key. The value starts at the next 4-byte
// boundary after the terminator, and is counted in UTF-16 units when type is 1, in bytes
// otherwise. A value reaching past the block is cut at the block's end, and the children follow at
// the next boundary. Fails when the header or the stated length does not fit before limit.
bool ReadVersionBlock(const std::vector<uint8_t>& b, size_t at, size_t limit, VersionBlock* out) {
  if (at + 6 > limit) return false;
  uint16_t length = Get16(b, at), valueLength = Get16(b, at + 2);
  out->type = Get16(b, at + 4);
  if (length < 6 || at + length > limit) return false;
  out->end = at + length;
  size_t p = at + 6;
  out->key.clear();
  while (p + 2 <= out->end && Get16(b, p) != 0) {
    out->key.push_back(char16_t(Get16(b, p)));
    p += 2;
  }
  p = (p + 2 + 3) & ~size_t(3);
  out->valueAt = p;
  out->valueBytes = out->type == 1 ? size_t(valueLength) * 2 : valueLength;
  if (out->valueAt + out->valueBytes > out->end) out->valueBytes = out->end > out->valueAt ? out->end - out->valueAt : 0;
  out->childrenAt = (out->valueAt + out->valueBytes + 3) & ~size_t(3);
  return true;
}

void ReadVersionInfo(const std::vector<uint8_t>& b, InstallerResourceReport* report) {
  VersionBlock root;
  if (!ReadVersionBlock(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO") return;
  // The fixed record starts with its signature and struct version, so the file version words sit 8
  // bytes in and the product version words 16.
  if (root.valueBytes >= 52 && Get32(b, root.valueAt) == 0xFEEF04BD) {
    auto format = [&](size_t at) {
      uint32_t high = Get32(b, at), low = Get32(b, at + 4);
      char text[48];
      snprintf(text, sizeof(text), "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
      return std::string(text);
    };
    report->fileVersion = format(root.valueAt + 8);
    report->productVersion = format(root.valueAt + 16);
  }
  // Three levels are walked: StringFileInfo, then its tables, then their strings; other blocks
  // such as VarFileInfo are skipped. A block that fails to read ends its level, and each sibling
  // starts at the next 4-byte boundary.
  for (size_t at = root.childrenAt; at < root.end;) {
    VersionBlock info;
    if (!ReadVersionBlock(b, at, root.end, &info)) break;
    if (info.key == u"StringFileInfo") {
      for (size_t t = info.childrenAt; t < info.end;) {
        VersionBlock table;
        if (!ReadVersionBlock(b, t, info.end, &table)) break;
        for (size_t s = table.childrenAt; s < table.end;) {
          VersionBlock entry;
          if (!ReadVersionBlock(b, s, table.end, &entry)) break;
          std::u16string value;
          for (size_t v = entry.valueAt; v + 1 < entry.valueAt + entry.valueBytes && Get16(b, v) != 0; v += 2)
            value.push_back(char16_t(Get16(b, v)));
          report->versionStrings.push_back({Utf8(entry.key), Utf8(value)});
          s = (entry.end + 3) & ~size_t(3);
        }
        t = (table.end + 3) & ~size_t(3);
      }
    }
    at = (info.end + 3) & ~size_t(3);
  }
}

// ---- manifest -------------------------------------------------------------------------------

bool SetExecutionLevel(std::string* manifest, const std::string& level, std::string* error) {
  // An existing requestedExecutionLevel gets its level value replaced in place. Otherwise a
  // trustInfo element is inserted before the last "</assembly>". The level text goes in as given.
  size_t at = manifest->find("requestedExecutionLevel");
  if (at != std::string::npos) {
    size_t attribute = manifest->find("level=\"", at);
    size_t close = attribute == std::string::npos ? attribute : manifest->find('"', attribute + 7);
    if (close == std::string::npos) {
      *error = "the module's manifest has a damaged execution level";
      return false;
    }
    manifest->replace(attribute + 7, close - attribute - 7, level);
    return true;
  }
  size_t end = manifest->rfind("</assembly>");
  if (end == std::string::npos) {
    *error = "the module's manifest has no </assembly> end";
    return false;
  }
  std::string trust =
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
      "    <security>\n"
      "      <requestedPrivileges>\n"
      "        <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\n"
      "      </requestedPrivileges>\n"
      "    </security>\n"
      "  </trustInfo>\n";
  manifest->insert(end, trust);
  return true;
}

}  // namespace

std::string CanonicalVersionKey(const std::string& key) {
  // Returns the table's spelling for a case-insensitive match, or an empty string for an unknown
  // key.
  for (const char* k : kVersionKeys)
    if (SameNoCase(key, k)) return k;
  return "";
}

std::string CanonicalExecutionLevel(const std::string& level) {
  for (const char* l : kLevels)
    if (SameNoCase(level, l)) return l;
  return "";
}

bool ApplyInstallerResources(std::vector<uint8_t>* module, const InstallerResourceOptions& options,
                             std::string* error) {
  // With nothing to change, the module is not parsed at all.
  if (options.Empty()) return true;
  PeResources resources;
  if (!resources.Read(*module, error)) return false;
  if (!options.icon.empty() && !ReplaceIcon(&resources, options.icon, error)) return false;
  if (!options.versionStrings.empty()) {
    Resource version;
    version.type = ResourceKey::Id(RtVersion);
    version.name = ResourceKey::Id(1);
    version.language = kEnglishUs;
    version.data = BuildVersionInfo(options.versionStrings);
    // The old version resource is removed by type and name, then the new one, fixed to id 1 and US
    // English, is set.
    resources.Remove(version.type, version.name);
    resources.Set(std::move(version));
  }
  if (!options.executionLevel.empty()) {
    // The manifest must already exist at id 1. It is copied, edited as text and set back under its
    // own name and language.
    const Resource* old = resources.Find(ResourceKey::Id(RtManifest), ResourceKey::Id(1));
    if (!old) {
      *error = "the module has no manifest";
      return false;
    }
    Resource manifest = *old;
    std::string text(manifest.data.begin(), manifest.data.end());
    if (!SetExecutionLevel(&text, options.executionLevel, error)) return false;
    manifest.data.assign(text.begin(), text.end());
    resources.Set(std::move(manifest));
  }
  // *module is rewritten only here.
  return resources.Write(module, error);
}

bool ReadInstallerResources(const std::vector<uint8_t>& image, InstallerResourceReport* report, std::string* error) {
  *report = InstallerResourceReport();
  PeResources resources;
  if (!resources.Read(image, error)) return false;
  if (const Resource* group = MainIconGroup(resources)) {
    const std::vector<uint8_t>& g = group->data;
    // A width or height byte of 0 means 256. iconBits comes from the widest image, and on a tie
    // from the later one.
    int largest = 0;
    for (size_t i = 0; g.size() >= 6 && i < Get16(g, 4) && 6 + i * 14 + 14 <= g.size(); i++) {
      size_t e = 6 + i * 14;
      int width = g[e] ? g[e] : 256, height = g[e + 1] ? g[e + 1] : 256;
      report->iconSizes.push_back({width, height});
      if (width >= largest) {
        largest = width;
        report->iconBits = Get16(g, e + 6);
      }
    }
  }
  if (const Resource* version = resources.Find(ResourceKey::Id(RtVersion), ResourceKey::Id(1)))
    ReadVersionInfo(version->data, report);
  if (const Resource* manifest = resources.Find(ResourceKey::Id(RtManifest), ResourceKey::Id(1))) {
    report->hasManifest = true;
    std::string text(manifest->data.begin(), manifest->data.end());
    // The same search as SetExecutionLevel; without a level attribute, executionLevel stays empty.
    size_t at = text.find("requestedExecutionLevel");
    size_t attribute = at == std::string::npos ? at : text.find("level=\"", at);
    size_t close = attribute == std::string::npos ? attribute : text.find('"', attribute + 7);
    if (close != std::string::npos) report->executionLevel = text.substr(attribute + 7, close - attribute - 7);
  }
  return true;
}

std::string FormatResourceReport(const InstallerResourceReport& report) {
  // One line per item: empty versions are left out, while the icon, manifest and execution level
  // lines always appear.
  std::string out = "icon:";
  for (auto& s : report.iconSizes) out += " " + std::to_string(s.first) + "x" + std::to_string(s.second);
  if (report.iconSizes.empty()) out += " none";
  out += "\n";
  if (!report.fileVersion.empty()) out += "file version: " + report.fileVersion + "\n";
  if (!report.productVersion.empty()) out += "product version: " + report.productVersion + "\n";
  for (auto& s : report.versionStrings) out += "version " + s.first + ": " + s.second + "\n";
  out += "manifest: " + std::string(report.hasManifest ? "yes" : "none") + "\n";
  out += "execution level: " + (report.executionLevel.empty() ? std::string("not set (Windows decides)") : report.executionLevel) + "\n";
  return out;
}

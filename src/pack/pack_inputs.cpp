/*
 * Turns the paths named for packing into a list of PackItem entries, walks folders depth first,
 * and can reorder that list for a solid stream. CollectInputs trims each path, looks it up and
 * hands it to a Walker. The Walker's Add applies the exclusion masks and the name-length limit,
 * classifies Unix entries, refuses folder loops using the identities on the current path, and
 * recurses through Walk. Problems become warnings; only an input path that cannot be found stops
 * the collection. Repeated archive names are then dropped, and OrderForSolid sorts files by a kind
 * read from their first bytes, then by extension, then by name.
 */
#include "pack/pack_inputs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "archive/charset.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "extract/name_masks.h"
#include "fs/file_search.h"
#include "sys/fileinfo.h"
#include "sys/error_text.h"
#include "sys/unix_entry.h"

namespace {

// A non-empty wide name is used as given; otherwise the narrow name is converted into a fixed
// buffer of 4096 wide characters.
std::u16string Widen(const char* narrow, const WChar* wide) {
  if (wide && wide[0]) return std::u16string(wide);
  WChar buffer[4096];
  WideFromNarrow(narrow, buffer, 4096);
  return std::u16string(buffer);
}

// The buffer allows three narrow bytes for each wide character.
std::string Narrow(const std::u16string& wide) {
  char buffer[4096 * 3];
  NarrowFromWide(wide.c_str(), buffer, sizeof(buffer));
  return buffer;
}

// CollectInputs replaces item.path with the path as typed. Each time is joined from two 32-bit
// halves, high half in index 1: {0x00000001, 0x00000002} gives 0x0000000200000001.
PackItem ItemFrom(const FoundFileInfo& f, const std::u16string& archiveName) {
  PackItem item;
  item.path = f.name;
  // On Unix the narrow name is the file's own (any bytes); its wide form may be a lossy reading.
  item.wideName = f.wideName[0] && !SysHasUnixModes() ? std::u16string(f.wideName) : std::u16string();
  item.archiveName = archiveName;
  item.folder = f.isDirectory;
  item.size = f.isDirectory ? 0 : f.size;
  item.attributes = f.attributes & ~kAttrReparsePoint;  // (the link bit is no stored attribute)
  item.writeTime = uint64_t(f.rawWrite[1]) << 32 | f.rawWrite[0];
  item.creationTime = uint64_t(f.rawCreation[1]) << 32 | f.rawCreation[0];
  item.accessTime = uint64_t(f.rawAccess[1]) << 32 | f.rawAccess[0];
  return item;
}

char Separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

// openFolders holds the (device, inode) of each folder being walked on the current path. Add
// pushes it before Walk and pops it after.
struct Walker {
  const InputOptions& options;
  std::vector<PackItem>* items;
  std::vector<std::string>* warnings;
  std::vector<std::pair<uint64_t, uint64_t>> openFolders;  // identities on the current path

  void Warn(const std::string& text) {
    if (warnings) warnings->push_back(text);
  }

  void WarnSystem(const std::string& text, int error) {
    char reason[256];
    SysErrorText(error, reason, sizeof(reason));
    Warn(reason[0] ? text + ": " + reason : text);
  }

  // The last part of an archive name as the system gave it: a Unix name may hold "\", which the
  // archive takes as a separator, so it is stored with "_" instead (and said so).
  std::u16string StoredPart(const char* systemName, const std::string& shownPath) {
    std::u16string part = Widen(systemName, nullptr);
    // Converting to wide and back finds names the system's character set cannot hold. The warning
    // shows the form that is stored.
    if (Narrow(part) != systemName) {
      Warn("Name changed: " + shownPath + " is not valid in the system's character set; stored as " + Narrow(part));
    }
    // This is done only where "/" separates folders; on Windows a "\" cannot appear inside a name.
    if (Separator() == '/' && part.find(u'\\') != std::u16string::npos) {
      std::u16string changed = part;
      std::replace(changed.begin(), changed.end(), u'\\', u'_');
      Warn("Name changed: " + shownPath + " holds a \\, which archives take as a folder separator; stored as " +
           Narrow(changed));
      return changed;
    }
    return part;
  }

  // Decides what an item that was found becomes; false when it is left out.
  bool Classify(PackItem* item, bool* recurse, SysUnixEntry* identity) {
    *recurse = item->folder;
    // Without Unix modes, every item is kept as the search reported it, and identity stays unset.
    if (!SysHasUnixModes()) return true;
    SysUnixEntry e;
    if (!SysGetUnixEntry(item->path.c_str(), &e)) {
      WarnSystem("Cannot open " + item->path, SysLastError());
      return false;
    }
    *identity = e;
    uint32_t kind = e.mode & kUnixKindMask;
    // Without followLinks, a link is stored as itself. Its target text is its data, so its size is
    // the text's length: a link to "../lib" has size 6. It is never walked into.
    if (kind == kUnixKindLink) {
      if (!options.followLinks) {
        char target[4096];
        int n = SysReadLinkText(item->path.c_str(), target, sizeof(target));
        if (n < 0) {
          WarnSystem("Cannot read link " + item->path, SysLastError());
          return false;
        }
        item->link = true;
        item->folder = false;
        *recurse = false;
        item->linkTarget.assign(target, size_t(n));
        item->size = uint64_t(n);
        item->unixMode = e.mode;
        item->attributes = 0x20;
        return true;
      }
      // When links are followed, a targetMode of 0 means the link is dangling. Otherwise the
      // target's mode replaces the link's, so a link to a folder is walked as that folder.
      if (e.targetMode == 0) {
        Warn("Cannot open " + item->path + ": the link leads nowhere");
        return false;
      }
      kind = e.targetMode & kUnixKindMask;
      e.mode = e.targetMode;
    }
    // FIFOs, sockets and every other kind that is neither a file nor a folder are left out with a
    // warning.
    if (kind != kUnixKindFile && kind != kUnixKindFolder) {
      const char* what = kind == 0010000 ? "a FIFO" : kind == 0140000 ? "a socket" : "a device";
      Warn("Skipping " + item->path + ": " + what + " is not stored");
      return false;
    }
    item->unixMode = e.mode;
    item->folder = kind == kUnixKindFolder;
    *recurse = item->folder;
    return true;
  }

  void Walk(const std::string& folder, const std::u16string& archiveFolder) {
    DirectoryScanner scanner;
    std::string mask = folder + Separator() + "*";
    // The mask is the folder path plus a separator and "*". It must fit below kMaxPath, so a
    // folder path two bytes short of kMaxPath is already skipped.
    if (mask.size() >= kMaxPath) {
      Warn("Skipping what " + folder + " holds: its path is longer than the " + std::to_string(kMaxPath - 1) +
           " bytes kiv reads");
      return;
    }
    scanner.SetPattern(mask.c_str());
    std::vector<FoundFileInfo> found;
    FoundFileInfo f;
    while (scanner.Next(&f)) found.push_back(f);
    if (scanner.Unusable() > 0) {
      Warn("Skipping " + std::to_string(scanner.Unusable()) + " of the names in " + folder +
           ": their paths are longer than the " + std::to_string(kMaxPath - 1) + " bytes kiv reads");
    }
    // searchError comes from the last Next call, the one that ended the listing.
    if (f.searchError) {
      // An unreadable folder is stored (empty) with its mode; what it holds is missing.
      WarnSystem("Cannot open folder " + folder, SysLastError());
    }
    // A stable order makes archives reproducible.
    std::sort(found.begin(), found.end(), [](const FoundFileInfo& a, const FoundFileInfo& b) {
      return strcmp(a.name, b.name) < 0;
    });
    for (const FoundFileInfo& e : found) {
      // e.name is the full path; only its last part becomes the stored part.
      const char* base = strrchr(e.name, Separator());
      std::u16string part = StoredPart(base ? base + 1 : e.name, e.name);
      // Archive names always use "\" between parts, whatever the system's separator.
      std::u16string name = archiveFolder.empty() ? part : archiveFolder + u"\\" + part;
      Add(ItemFrom(e, name));
    }
  }

  void Add(PackItem item) {
    // Exclusion is checked first, so an excluded folder is neither stored nor walked.
    if (!options.excludeMasks.empty() && IsExcluded(item.archiveName, options.excludeMasks)) return;
    if (item.archiveName.size() > kMaxNameChars) {
      Warn("Skipping " + item.path + (item.folder ? " and what it holds" : "") + ": its name is longer than the " +
           std::to_string(kMaxNameChars) + " characters an archive holds");
      return;
    }
    bool recurse = false;
    SysUnixEntry identity;
    if (!Classify(&item, &recurse, &identity)) return;
    // The loop test uses identities only where Unix modes exist. A folder whose identity is
    // already open on the current path would be walked forever.
    std::pair<uint64_t, uint64_t> id(identity.device, identity.inode);
    if (recurse && SysHasUnixModes() &&
        std::find(openFolders.begin(), openFolders.end(), id) != openFolders.end()) {
      Warn("Skipping " + item.path + ": the link leads back into a folder it is in (a loop)");
      return;
    }
    // The path and name are copied before the item is moved into items, because Walk needs them
    // afterwards.
    std::string path = item.path;
    std::u16string archiveName = item.archiveName;
    items->push_back(std::move(item));
    if (!recurse) return;
    openFolders.push_back(id);
    Walk(path, archiveName);
    openFolders.pop_back();
  }
};

// Kinds of file data in the order a solid stream takes them.
enum DataKind { kKindText, kKindData, kKindCode };

// The kind of a file's data, from its first bytes.
DataKind KindOfData(const uint8_t* head, size_t size) {
  // The first four bytes are read big-endian. An MZ header counts as code only when at least 64
  // bytes were read.
  if (size >= 4) {
    uint32_t magic = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    // ELF, Mach-O (32/64-bit, either byte order), and MZ-headed programs.
    if (magic == 0x7F454C46u || magic == 0xFEEDFACEu || magic == 0xFEEDFACFu || magic == 0xCEFAEDFEu ||
        magic == 0xCFFAEDFEu || (head[0] == 'M' && head[1] == 'Z' && size >= 64))
      return kKindCode;
  }
  size_t printable = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = head[i];
    // Any zero byte marks the data as binary.
    if (c == 0) return kKindData;
    if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') printable++;
  }
  // At least 95% of the bytes must be printable. With 1000 bytes, 950 printable gives 95000 >=
  // 95000, so text; 949 gives data. An empty file counts as text.
  return printable * 100 >= size * 95 ? kKindText : kKindData;
}

DataKind KindOfItem(const PackItem& item) {
  // Links and items from stdin count as text without reading anything.
  if (item.link || item.fromStdin) return kKindText;
  DiskFile file(nullptr);
  file.reportErrors = false;
  // A file that cannot be opened or read sorts as data.
  if (!file.Open(item.path.c_str(), item.wideName.empty() ? nullptr : item.wideName.c_str())) return kKindData;
  uint8_t head[4096];
  int n = file.Read(head, sizeof(head));
  return n < 0 ? kKindData : KindOfData(head, size_t(n));
}

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return text;
}

}  // namespace

// Keys are sorted instead of items, so each file is read only once for its kind. The items are
// then moved into the new order by index.
void OrderForSolid(std::vector<PackItem>* items) {
  struct Key {
    int kind;  // -1 for folders: they keep their places before every file
    std::u16string extension;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(items->size());
  for (size_t i = 0; i < items->size(); i++) {
    const PackItem& item = (*items)[i];
    Key key{-1, {}, i};
    if (!item.folder) {
      key.kind = KindOfItem(item);
      size_t cut = item.archiveName.find_last_of(u'\\');
      // The dot must come after the first character of the last part, so ".bashrc" has no
      // extension. The extension is lowered for ASCII letters only.
      size_t first = cut == std::u16string::npos ? 0 : cut + 1;
      size_t dot = item.archiveName.find_last_of(u'.');
      if (dot != std::u16string::npos && dot > first) key.extension = LowerAscii(item.archiveName.substr(dot + 1));
    }
    keys.push_back(std::move(key));
  }
  std::stable_sort(keys.begin(), keys.end(), [items](const Key& a, const Key& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.kind < 0) return false;  // folders: as listed
    if (a.extension != b.extension) return a.extension < b.extension;
    // Files of the same kind and extension are ordered by archive name, comparing code units.
    return (*items)[a.index].archiveName < (*items)[b.index].archiveName;
  });
  std::vector<PackItem> ordered;
  ordered.reserve(items->size());
  for (const Key& key : keys) ordered.push_back(std::move((*items)[key.index]));
  items->swap(ordered);
}

// A mask may use "/" or "\". Trailing separators are trimmed, but at least one character is kept.
// A mask with no separator is also tried on the last part, so "*.o" excludes "src\a.o".
bool IsExcluded(const std::u16string& archiveName, const std::vector<std::string>& masks) {
  std::string name = Narrow(archiveName);
  size_t cut = name.find_last_of('\\');
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  for (std::string mask : masks) {
    for (char& c : mask)
      if (c == '/') c = '\\';
    while (mask.size() > 1 && mask.back() == '\\') mask.pop_back();
    if (MatchMask(mask.c_str(), name.c_str())) return true;
    if (mask.find('\\') == std::string::npos && MatchWildcard(mask.c_str(), last.c_str())) return true;
  }
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  // With Unix modes, two paths are the same file when device and inode match. Otherwise their full
  // paths are compared ignoring case. A failed lookup on either path gives false.
  if (SysHasUnixModes()) {
    SysUnixEntry x, y;
    return SysGetUnixEntry(a.c_str(), &x) && SysGetUnixEntry(b.c_str(), &y) && x.device == y.device &&
           x.inode == y.inode;
  }
  char fullA[4096], fullB[4096];
  return SysFullPathName(a.c_str(), fullA, sizeof(fullA)) && SysFullPathName(b.c_str(), fullB, sizeof(fullB)) &&
         CompareNoCase(fullA, fullB) == 0;
}

namespace {

// One entry per stored name: the same input named twice is stored once; two inputs that would be
// stored under one name keep the first, and the second is named in a warning.
void DropRepeatedNames(std::vector<PackItem>* items, std::vector<std::string>* warnings) {
  // Maps each archive name to the index of its first item in kept.
  std::unordered_map<std::u16string, size_t> seen;
  std::vector<PackItem> kept;
  kept.reserve(items->size());
  for (PackItem& item : *items) {
    auto [at, fresh] = seen.emplace(item.archiveName, kept.size());
    if (fresh) {
      kept.push_back(std::move(item));
      continue;
    }
    const PackItem& first = kept[at->second];
    // An input named twice is dropped silently; a different file that clashes on a name is dropped
    // with a warning.
    if (first.path != item.path && !SameFile(first.path, item.path) && warnings) {
      std::string shown = Narrow(item.archiveName);
      std::replace(shown.begin(), shown.end(), '\\', Separator());
      warnings->push_back("Skipping " + item.path + ": it would be stored as " + shown + ", the name " + first.path +
                          " has");
    }
  }
  items->swap(kept);
}

}  // namespace

bool CollectInputs(const std::vector<std::string>& paths, std::vector<PackItem>* items, std::string* badPath,
                   const InputOptions& options, std::vector<std::string>* warnings) {
  Walker walker{options, items, warnings, {}};
  // Trailing separators are stripped, keeping at least one character so "/" stays the root.
  for (std::string path : paths) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    FoundFileInfo f;
    // An input path that cannot be found ends the collection. Items already gathered stay in
    // items.
    if (!LookUpFile(path.c_str(), nullptr, &f)) {
      *badPath = path;
      return false;
    }
    size_t cut = path.find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    if (leaf == "." || leaf == ".." || leaf.empty()) {
      // "." or "..": store the folder's contents, not the folder itself.
      walker.Walk(path, u"");
      continue;
    }
    PackItem item = ItemFrom(f, walker.StoredPart(leaf.c_str(), path));
    item.path = path;
    walker.Add(std::move(item));
  }
  // Duplicates are removed after all inputs are walked, so overlaps between arguments are also
  // caught.
  DropRepeatedNames(items, warnings);
  return true;
}

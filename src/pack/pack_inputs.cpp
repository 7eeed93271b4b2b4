#include "pack/pack_inputs.h"

#include <algorithm>
#include <cstring>

#include "archive/charset.h"
#include "fs/file_search.h"
#include "sys/fileinfo.h"

namespace {

std::u16string Widen(const char* narrow, const WChar* wide) {
  if (wide && wide[0]) return std::u16string(wide);
  WChar buffer[4096];
  WideFromNarrow(narrow, buffer, 4096);
  return std::u16string(buffer);
}

PackItem ItemFrom(const FoundFileInfo& f, const std::u16string& archiveName) {
  PackItem item;
  item.path = f.name;
  item.wideName = f.wideName[0] ? std::u16string(f.wideName) : std::u16string();
  item.archiveName = archiveName;
  item.folder = f.isDirectory;
  item.size = f.isDirectory ? 0 : f.size;
  item.attributes = f.attributes & ~kAttrReparsePoint;  // a link is stored as what it names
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

void Walk(const std::string& folder, const std::u16string& archiveFolder, std::vector<PackItem>* items) {
  DirectoryScanner scanner;
  std::string mask = folder + Separator() + "*";
  scanner.SetPattern(mask.c_str());
  std::vector<FoundFileInfo> found;
  FoundFileInfo f;
  while (scanner.Next(&f)) found.push_back(f);
  // A stable order makes archives reproducible.
  std::sort(found.begin(), found.end(), [](const FoundFileInfo& a, const FoundFileInfo& b) {
    return strcmp(a.name, b.name) < 0;
  });
  for (const FoundFileInfo& e : found) {
    const char* base = strrchr(e.name, Separator());
    std::u16string name = archiveFolder + u"\\" + Widen(base ? base + 1 : e.name, nullptr);
    items->push_back(ItemFrom(e, name));
    if (e.isDirectory) Walk(e.name, name, items);
  }
}

}  // namespace

bool CollectInputs(const std::vector<std::string>& paths, std::vector<PackItem>* items, std::string* badPath) {
  for (std::string path : paths) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    FoundFileInfo f;
    if (!LookUpFile(path.c_str(), nullptr, &f)) {
      *badPath = path;
      return false;
    }
    size_t cut = path.find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    if (leaf == "." || leaf == ".." || leaf.empty()) {
      // "." or "..": store the folder's contents, not the folder itself.
      f.name[0] = 0;
      Walk(path, u"", items);
      for (PackItem& item : *items)
        if (!item.archiveName.empty() && item.archiveName[0] == u'\\') item.archiveName.erase(0, 1);
      continue;
    }
    PackItem item = ItemFrom(f, Widen(leaf.c_str(), nullptr));
    item.path = path;
    items->push_back(item);
    if (item.folder) Walk(path, item.archiveName, items);
  }
  return true;
}

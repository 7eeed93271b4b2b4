/*
 * Reads and rebuilds the resource section of a PE image. PeLayout turns the headers into offsets
 * and a section list. Read uses it to find the section that holds the resource directory, and
 * TreeReader walks the three-level type, name and language tree into PeResources::items. Write
 * first checks that the layout allows a rebuild: the file is unsigned, the resources start their
 * own section, only the relocation section follows them, and nothing lies after the sections. It
 * then lays out a fresh tree with BuildTree, cuts the image at the old resource data, appends the
 * tree and the saved relocations, and patches the headers and checksum. Find, Set and Remove edit
 * items between Read and Write.
 */
#include "pack/pe_resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian reads with no bounds check: each caller has already made sure that the bytes up to
// at+1 (or at+3) lie inside b.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// Takes a 32-bit value and writes only its low 16 bits.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
// Rounds up to a multiple of a; an alignment of zero leaves v as it is. For example, AlignUp(13,
// 8) is 16.
uint32_t AlignUp(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }

// Indexes into the data directory array. Each entry is 8 bytes: an RVA, then a size.
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;
constexpr int kRelocationDirectory = 5;

// The raw values of one 40-byte section header. They are read from offsets 8, 12, 16 and 20 of
// that header.
struct Section {
  size_t header;  // file offset of its section header
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// The parts of the headers the resource code needs.
struct PeLayout {
  size_t coff = 0;           // the COFF header (after "PE\0\0")
  size_t optional = 0;       // the optional header
  size_t directories = 0;    // the data directory array
  uint32_t directoryCount = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0;
  std::vector<Section> sections;

  bool Parse(const std::vector<uint8_t>& image, std::string* error) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return Fail(error, "not a Windows program");
    uint32_t pe = Get32(image, 0x3C);
    // pe must leave room for the 4-byte signature and the 20-byte COFF header, so that the reads
    // at coff+2 and coff+16 stay inside the image.
    if (pe > image.size() - 24 || memcmp(&image[pe], "PE\0\0", 4) != 0) return Fail(error, "not a PE program file");
    coff = pe + 4;
    uint16_t sectionCount = Get16(image, coff + 2);
    uint16_t optionalSize = Get16(image, coff + 16);
    optional = coff + 20;
    // At least 96 bytes are required so that every field read below exists, including a PE32
    // directory count at 92..95.
    if (optional + optionalSize > image.size() || optionalSize < 96) return Fail(error, "damaged PE headers");
    uint16_t magic = Get16(image, optional);
    // The offset of the directory count within the optional header. It is 108 for PE32+ (magic
    // 0x20B) and 92 for PE32 (magic 0x10B); any other magic is refused.
    size_t countAt = magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0;
    if (!countAt || countAt + 4 > optionalSize) return Fail(error, "unknown PE optional header");
    sectionAlignment = Get32(image, optional + 32);
    fileAlignment = Get32(image, optional + 36);
    directoryCount = Get32(image, optional + countAt);
    directories = optional + countAt + 4;
    // At most 16 directories are allowed, and all of them must lie within the optional header, so
    // later directory reads need no bounds check.
    if (directoryCount > 16 || directories + directoryCount * 8 > optional + optionalSize)
      return Fail(error, "damaged PE data directories");
    size_t table = optional + optionalSize;
    // The whole section table must fit in the image before any header is read, so every Section
    // entry comes from real bytes.
    if (table + size_t(sectionCount) * 40 > image.size()) return Fail(error, "damaged PE section table");
    for (int i = 0; i < sectionCount; i++) {
      size_t h = table + size_t(i) * 40;
      sections.push_back({h, Get32(image, h + 8), Get32(image, h + 12), Get32(image, h + 16), Get32(image, h + 20)});
    }
    return true;
  }
  // An index at or past directoryCount reads as 0, the same as an absent directory.
  uint32_t DirectoryRva(const std::vector<uint8_t>& image, int index) const {
    return uint32_t(index) < directoryCount ? Get32(image, directories + size_t(index) * 8) : 0;
  }
  // Returns the first section whose range holds rva, using the larger of the virtual and raw
  // sizes, or -1 if no section holds it.
  int SectionOf(uint32_t rva) const {
    for (size_t i = 0; i < sections.size(); i++) {
      uint32_t size = std::max(sections[i].virtualSize, sections[i].rawSize);
      if (rva >= sections[i].virtualAddress && rva < sections[i].virtualAddress + size) return int(i);
    }
    return -1;
  }
  static bool Fail(std::string* error, const char* text) {
    *error = text;
    return false;
  }
};

// Reads the resource tree below a section's bytes (offsets are relative to the tree's start).
class TreeReader {
 public:
  // root is the offset of the tree within its section. The section comes from SectionOf(rootRva),
  // so rootRva is never below its virtualAddress.
  TreeReader(const std::vector<uint8_t>& image, const Section& section, uint32_t rootRva)
      : image(image), section(section), root(rootRva - section.virtualAddress) {}

  // *out is replaced only when the whole walk succeeds.
  bool ReadAll(std::vector<Resource>* out) {
    std::vector<Resource> found;
    if (!Walk(0, 0, Resource(), &found)) return false;
    *out = std::move(found);
    return true;
  }

 private:
  // The check is made against both the section's raw size and the image size. The sums are 64-bit,
  // so a large offset cannot wrap around into range.
  bool InSection(uint32_t offset, uint32_t length) const {
    uint64_t end = uint64_t(section.rawPointer) + root + offset + length;
    return uint64_t(root) + offset + length <= section.rawSize && end <= image.size();
  }
  size_t At(uint32_t offset) const { return size_t(section.rawPointer) + root + offset; }

  // With the high bit set, the low 31 bits are the offset of a counted UTF-16 string: a length
  // word, then that many code units. Otherwise the low 16 bits are the id. An empty name is
  // refused because ResourceKey treats an empty name as a numbered key.
  bool ReadKey(uint32_t field, ResourceKey* key) {
    if (field & 0x80000000u) {
      uint32_t offset = field & 0x7FFFFFFFu;
      if (!InSection(offset, 2)) return false;
      uint16_t length = Get16(image, At(offset));
      if (!InSection(offset + 2, uint32_t(length) * 2)) return false;
      key->name.clear();
      for (uint16_t i = 0; i < length; i++) key->name.push_back(char16_t(Get16(image, At(offset + 2 + i * 2u))));
      if (key->name.empty()) return false;
    } else {
      key->id = uint16_t(field);
    }
    return true;
  }

  // depth 0 reads the types, depth 1 the names and depth 2 the languages. A directory is a 16-byte
  // header whose words at 12 and 14 count its named and numbered entries, followed by 8-byte
  // entries. The visit cap makes offsets that loop back fail instead of recursing without end.
  bool Walk(uint32_t offset, int depth, Resource current, std::vector<Resource>* out) {
    if (depth > 2 || ++visits > 65536 || !InSection(offset, 16)) return false;
    uint32_t count = uint32_t(Get16(image, At(offset + 12))) + Get16(image, At(offset + 14));
    if (!InSection(offset + 16, count * 8)) return false;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t nameField = Get32(image, At(offset + 16 + i * 8));
      uint32_t dataField = Get32(image, At(offset + 20 + i * 8));
      Resource next = current;
      if (depth == 0 && !ReadKey(nameField, &next.type)) return false;
      if (depth == 1 && !ReadKey(nameField, &next.name)) return false;
      if (depth == 2) next.language = uint16_t(nameField);
      // The high bit marks a subdirectory, which is allowed only above the language level.
      if (dataField & 0x80000000u) {
        if (depth == 2 || !Walk(dataField & 0x7FFFFFFFu, depth + 1, next, out)) return false;
        continue;
      }
      // A leaf is allowed only at the language level. It points to a 16-byte data entry holding an
      // RVA, a size and a code page.
      if (depth != 2 || !InSection(dataField, 16)) return false;
      uint32_t rva = Get32(image, At(dataField));
      uint32_t size = Get32(image, At(dataField + 4));
      next.codePage = Get32(image, At(dataField + 8));
      // The data must lie inside the same section's raw bytes. The sum is 64-bit so that rva plus
      // size cannot wrap.
      if (rva < section.virtualAddress || uint64_t(rva) - section.virtualAddress + size > section.rawSize) return false;
      size_t from = size_t(section.rawPointer) + (rva - section.virtualAddress);
      if (from + size > image.size()) return false;
      next.data.assign(image.begin() + long(from), image.begin() + long(from + size));
      out->push_back(std::move(next));
    }
    return true;
  }

  const std::vector<uint8_t>& image;
  const Section& section;
  uint32_t root;
  int visits = 0;
};

// Order of the entries of one directory: named entries first (by name), then numbered ones.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // Named keys sort before numbered ones. Names compare by code unit and ids by number, so the
  // name "ICON" sorts before id 3.
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  if (!a.name.empty()) return a.name < b.name;
  return a.id < b.id;
}

// Builds the bytes of a resource section whose first byte lies at sectionRva.
std::vector<uint8_t> BuildTree(std::vector<Resource> items, uint32_t sectionRva) {
  // Sorting puts equal types, names and languages next to each other, which the grouping below
  // relies on. Because the sort is stable, duplicates keep their list order.
  std::stable_sort(items.begin(), items.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return KeyLess(a.type, b.type);
    if (!(a.name == b.name)) return KeyLess(a.name, b.name);
    return a.language < b.language;
  });
  // Group: types -> names -> languages (indexes into items).
  struct NameGroup { ResourceKey key; std::vector<size_t> languages; };
  struct TypeGroup { ResourceKey key; std::vector<NameGroup> names; };
  std::vector<TypeGroup> types;
  // A new group starts whenever the key differs from the one before. This is correct only because
  // the items are sorted.
  for (size_t i = 0; i < items.size(); i++) {
    if (types.empty() || !(types.back().key == items[i].type)) types.push_back({items[i].type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().key == items[i].name)) names.push_back({items[i].name, {}});
    names.back().languages.push_back(i);
  }
  // Sizes: directories, then name strings, then data entries, then the data.
  uint32_t directoriesSize = 16 + uint32_t(types.size()) * 8;
  // Each directory needs a 16-byte header plus 8 bytes per entry. For one type with one name and
  // one language, that is 24 + 24 + 24 = 72 bytes.
  for (auto& t : types) {
    directoriesSize += 16 + uint32_t(t.names.size()) * 8;
    for (auto& n : t.names) directoriesSize += 16 + uint32_t(n.languages.size()) * 8;
  }
  uint32_t stringsSize = 0;
  // Each name string takes 2 bytes for its length plus 2 per unit. Every occurrence is counted,
  // because keyField writes a new copy each time it is called.
  for (auto& t : types) {
    if (!t.key.name.empty()) stringsSize += 2 + uint32_t(t.key.name.size()) * 2;
    for (auto& n : t.names)
      if (!n.key.name.empty()) stringsSize += 2 + uint32_t(n.key.name.size()) * 2;
  }
  // Data entries are 4-aligned, and the data is 8-aligned, with each item padded to 8. Continuing
  // the example with no strings and 5 data bytes: entriesAt is 72, dataAt is AlignUp(88, 8) = 88,
  // and total is 96.
  uint32_t entriesAt = AlignUp(directoriesSize + stringsSize, 4);
  uint32_t dataAt = AlignUp(entriesAt + uint32_t(items.size()) * 16, 8);
  uint32_t total = dataAt;
  for (auto& r : items) total = AlignUp(total + uint32_t(r.data.size()), 8);
  // The buffer is zero-filled, so padding and the header fields that are never written
  // (characteristics, time stamp) stay zero.
  std::vector<uint8_t> out(total, 0);

  // One cursor per region. Directories grow from 0, strings start after all directories, then come
  // the entries, then the data.
  uint32_t nextDirectory = 0, nextString = directoriesSize, nextEntry = entriesAt, nextData = dataAt;
  // A numbered key returns its id. A named key writes its string at nextString and returns that
  // offset with the high bit set.
  auto keyField = [&](const ResourceKey& key) -> uint32_t {
    if (key.name.empty()) return key.id;
    uint32_t at = nextString;
    Put16(out, at, uint32_t(key.name.size()));
    for (size_t i = 0; i < key.name.size(); i++) Put16(out, at + 2 + i * 2, key.name[i]);
    nextString += 2 + uint32_t(key.name.size()) * 2;
    return 0x80000000u | at;
  };
  // Reserves a header plus room for its entries; the caller fills in the entries afterwards.
  auto directory = [&](uint32_t named, uint32_t numbered) {
    uint32_t at = nextDirectory;
    Put16(out, at + 8, 4);  // version 4.0
    Put16(out, at + 12, named);
    Put16(out, at + 14, numbered);
    nextDirectory += 16 + (named + numbered) * 8;
    return at;
  };
  auto countNamed = [](const auto& list, auto keyOf) {
    uint32_t n = 0;
    for (auto& e : list) n += keyOf(e).name.empty() ? 0 : 1;
    return n;
  };
  uint32_t rootNamed = countNamed(types, [](const TypeGroup& t) -> const ResourceKey& { return t.key; });
  // Directories are allocated depth first: the root, then each type directory followed by its name
  // directories. Together they take up exactly directoriesSize.
  uint32_t root = directory(rootNamed, uint32_t(types.size()) - rootNamed);
  for (size_t ti = 0; ti < types.size(); ti++) {
    auto& t = types[ti];
    uint32_t named = countNamed(t.names, [](const NameGroup& n) -> const ResourceKey& { return n.key; });
    uint32_t typeDirectory = directory(named, uint32_t(t.names.size()) - named);
    // Since named keys sort first, the first `named` entries of each directory are the named ones,
    // as its header counts them.
    Put32(out, root + 16 + uint32_t(ti) * 8, keyField(t.key));
    Put32(out, root + 20 + uint32_t(ti) * 8, 0x80000000u | typeDirectory);
    for (size_t ni = 0; ni < t.names.size(); ni++) {
      auto& n = t.names[ni];
      uint32_t nameDirectory = directory(0, uint32_t(n.languages.size()));
      Put32(out, typeDirectory + 16 + uint32_t(ni) * 8, keyField(n.key));
      Put32(out, typeDirectory + 20 + uint32_t(ni) * 8, 0x80000000u | nameDirectory);
      for (size_t li = 0; li < n.languages.size(); li++) {
        const Resource& r = items[n.languages[li]];
        // Language entries store the data entry's offset without the high bit, which marks them as
        // leaves.
        Put32(out, nameDirectory + 16 + uint32_t(li) * 8, r.language);
        Put32(out, nameDirectory + 20 + uint32_t(li) * 8, nextEntry);
        // The data entry holds an RVA: sectionRva plus the offset within the tree, because the
        // tree starts at the first byte of the section.
        Put32(out, nextEntry, sectionRva + nextData);
        Put32(out, nextEntry + 4, uint32_t(r.data.size()));
        Put32(out, nextEntry + 8, r.codePage);
        if (!r.data.empty()) memcpy(&out[nextData], r.data.data(), r.data.size());
        nextEntry += 16;
        nextData = AlignUp(nextData + uint32_t(r.data.size()), 8);
      }
    }
  }
  return out;
}

// Sums the image as 16-bit little-endian words, folding the carry back into the low 16 bits after
// each word, then adds the file length. For example, a running sum of 0x1FFFE folds to 0xFFFF. A
// trailing odd byte counts as a word with a zero high byte.
uint32_t PeChecksum(const std::vector<uint8_t>& image, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    // Skips the two words at checksumAt and checksumAt+2, so the old checksum value does not
    // affect the result.
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum) + uint32_t(image.size());
}

}  // namespace

bool PeResources::Read(const std::vector<uint8_t>& image, std::string* error) {
  // items is emptied first, so after any failure it is empty.
  items.clear();
  PeLayout layout;
  if (!layout.Parse(image, error)) return false;
  uint32_t rva = layout.DirectoryRva(image, kResourceDirectory);
  // An image with no resource directory is a success with an empty list.
  if (rva == 0) return true;
  int index = layout.SectionOf(rva);
  if (index < 0) {
    *error = "the resource directory lies outside every section";
    return false;
  }
  // The whole tree is read from the one section that holds its root.
  TreeReader reader(image, layout.sections[size_t(index)], rva);
  if (!reader.ReadAll(&items)) {
    *error = "the resource section is damaged";
    return false;
  }
  return true;
}

bool PeResources::Write(std::vector<uint8_t>* imagePointer, std::string* error) const {
  std::vector<uint8_t>& image = *imagePointer;
  PeLayout layout;
  if (!layout.Parse(image, error)) return false;
  // Any certificate entry refuses the rewrite, because the changed bytes would no longer match the
  // signature.
  if (layout.DirectoryRva(image, kSecurityDirectory) != 0) {
    *error = "the module is signed: change its resources before signing it";
    return false;
  }
  uint32_t resourceRva = layout.DirectoryRva(image, kResourceDirectory);
  int index = resourceRva ? layout.SectionOf(resourceRva) : -1;
  // The directory must begin exactly at its section's start, because BuildTree puts the root at
  // offset 0 and the whole section is replaced.
  if (index < 0 || layout.sections[size_t(index)].virtualAddress != resourceRva) {
    *error = "the module has no resource section of its own";
    return false;
  }
  // Sections after the resources (by address) may only be the relocations, which move behind.
  uint32_t relocationRva = layout.DirectoryRva(image, kRelocationDirectory);
  int relocation = relocationRva ? layout.SectionOf(relocationRva) : -1;
  const Section resource = layout.sections[size_t(index)];
  size_t imageEnd = 0;  // end of the last section's raw data: what follows is not part of the program
  // In one pass, this finds the end of all raw section data and checks every other section at or
  // above the resources' address. Each such section must be the relocation section, and it must
  // lie after the resources in the file.
  for (size_t i = 0; i < layout.sections.size(); i++) {
    const Section& s = layout.sections[i];
    if (s.rawSize) imageEnd = std::max(imageEnd, size_t(s.rawPointer) + s.rawSize);
    if (int(i) == index || s.virtualAddress < resource.virtualAddress) continue;
    if (int(i) != relocation) {
      *error = "the module has sections after its resources that cannot be moved";
      return false;
    }
    if (s.rawPointer < resource.rawPointer) {
      *error = "the module's relocations lie before its resources in the file";
      return false;
    }
  }
  // Bytes past the last section's raw data are refused instead of silently dropped when the image
  // is cut below.
  if (imageEnd < image.size()) {
    *error = "the module has data after its sections (an installer already?)";
    return false;
  }
  std::vector<uint8_t> relocationBytes;
  Section moved{};
  // The relocation bytes are copied now, because image.resize below drops them.
  if (relocation >= 0) {
    moved = layout.sections[size_t(relocation)];
    if (size_t(moved.rawPointer) + moved.rawSize > image.size()) {
      *error = "the relocation section is damaged";
      return false;
    }
    relocationBytes.assign(image.begin() + moved.rawPointer, image.begin() + moved.rawPointer + moved.rawSize);
  }
  // BuildTree takes a copy of items, so the list itself stays as it is.
  std::vector<uint8_t> tree = BuildTree(items, resource.virtualAddress);
  // After this resize, tree.size() is the size padded to the file alignment. That padded size is
  // what is written as the virtual size and the directory size below.
  uint32_t rawSize = AlignUp(uint32_t(tree.size()), layout.fileAlignment);
  tree.resize(rawSize, 0);
  // Everything from the old resource data onward is dropped.
  image.resize(resource.rawPointer);
  image.insert(image.end(), tree.begin(), tree.end());
  Put32(image, resource.header + 8, uint32_t(tree.size()));  // virtual size
  Put32(image, resource.header + 16, rawSize);
  Put32(image, layout.directories + kResourceDirectory * 8 + 4, uint32_t(tree.size()));
  // The image now ends at the resources' address plus the tree size rounded up to the section
  // alignment. For example, 0x5000 + AlignUp(0x1234, 0x1000) = 0x7000.
  uint32_t imageSize = resource.virtualAddress + AlignUp(uint32_t(tree.size()), layout.sectionAlignment);
  if (relocation >= 0) {
    // The relocations move to that next section-aligned RVA (0x7000 in the example) and to the
    // current end of the file, right after the padded tree.
    uint32_t newRva = imageSize;
    uint32_t newPointer = uint32_t(image.size());
    image.insert(image.end(), relocationBytes.begin(), relocationBytes.end());
    Put32(image, moved.header + 12, newRva);
    Put32(image, moved.header + 20, newPointer);
    // The relocation directory keeps its offset within the moved section; its size is left as it
    // was.
    Put32(image, layout.directories + kRelocationDirectory * 8, newRva + (relocationRva - moved.virtualAddress));
    imageSize = newRva + AlignUp(std::max(moved.virtualSize, moved.rawSize), layout.sectionAlignment);
  }
  // Offset 56 of the optional header is SizeOfImage and offset 64 is CheckSum, in both PE32 and
  // PE32+.
  Put32(image, layout.optional + 56, imageSize);
  size_t checksumAt = layout.optional + 64;
  // The checksum is written last, so that it covers every other change.
  Put32(image, checksumAt, PeChecksum(image, checksumAt));
  return true;
}

// Returns the first item of that type and name in any language, or null if there is none.
const Resource* PeResources::Find(const ResourceKey& type, const ResourceKey& name) const {
  for (const Resource& r : items)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

void PeResources::Set(Resource resource) {
  for (Resource& r : items) {
    if (r.type == resource.type && r.name == resource.name) {
      // A new resource with language 0 takes the language of the first existing match.
      if (resource.language == 0) resource.language = r.language;
      // Removes every language of that type and name. The loop stops right away, so it never
      // iterates over the changed list.
      Remove(resource.type, resource.name);
      break;
    }
  }
  items.push_back(std::move(resource));
}

void PeResources::Remove(const ResourceKey& type, const ResourceKey& name) {
  // The erase-remove idiom deletes all matching items, in any language. It does nothing if none
  // match.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const Resource& r) { return r.type == type && r.name == name; }),
              items.end());
}

// The resources of a Windows program file (PE32 or PE32+): read into a list, changed, and written
// back as a new resource section. kiv sfx uses it to give an installer its own icon, version
// information and manifest before the archive is appended.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A resource type or name: a number, or a string (kept as UTF-16).
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;  // not empty: a named key
  static ResourceKey Id(uint16_t id) { ResourceKey k; k.id = id; return k; }
  bool operator==(const ResourceKey& o) const { return name == o.name && (!name.empty() || id == o.id); }
};

struct Resource {
  ResourceKey type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

enum ResourceType : uint16_t { RtIcon = 3, RtGroupIcon = 14, RtVersion = 16, RtManifest = 24 };

class PeResources {
 public:
  // Reads the resources of a program image. False, with a reason, when it is no PE file or its
  // resource section is damaged. An image without resources reads as an empty list.
  bool Read(const std::vector<uint8_t>& image, std::string* error);
  // Writes the list back into the image: the resource section is rebuilt (and the relocation
  // section, if it follows, moved behind it); sizes, the resource directory and the header
  // checksum are updated. False, with a reason, when the layout does not allow it (a signed
  // file, sections after the resources other than relocations, no resource section).
  bool Write(std::vector<uint8_t>* image, std::string* error) const;

  const Resource* Find(const ResourceKey& type, const ResourceKey& name) const;
  // Replaces the resource of that type and name (any language) or adds it.
  void Set(Resource resource);
  void Remove(const ResourceKey& type, const ResourceKey& name);

  std::vector<Resource> items;
};

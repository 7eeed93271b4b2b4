#include "pack/pack_job.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_writer.h"
#include "archive/charset.h"
#include "archive/disk_file.h"
#include "crypt/crc32.h"
#include "extract/error_state.h"
#include "pack/packer.h"
#include "sys/security.h"

namespace {

bool ReadWholeFile(const char* name, const WChar* wideName, std::vector<uint8_t>* data) {
  DiskFile f;
  f.reportErrors = false;
  if (!f.Open(name, wideName)) return false;
  int64_t length = f.GetLength();
  if (length < 0) return false;
  data->resize(size_t(length));
  size_t done = 0;
  while (done < data->size()) {
    int n = f.Read(data->data() + done, data->size() - done > (1u << 30) ? (1u << 30) : data->size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  data->resize(done);
  return true;
}

bool ReadWholeFile(const PackItem& item, std::vector<uint8_t>* data) {
  return ReadWholeFile(item.path.c_str(), item.wideName.empty() ? nullptr : item.wideName.c_str(), data);
}

// The wide name of an item on disk (the narrow one widened when it has none).
std::u16string DiskNameW(const PackItem& item) {
  if (!item.wideName.empty()) return item.wideName;
  WChar wide[4096];
  if (!WideFromNarrow(item.path.c_str(), wide, 4096)) return std::u16string();
  return std::u16string(wide);
}

bool WriteService(ArchiveWriter& writer, Packer& packer, const char* name, const std::u16string& extra,
                  const std::vector<uint8_t>& data) {
  if (data.size() > 0xFFFFFFF0u) return true;  // (not kept: far beyond what such data holds)
  PackedData packed;
  if (!packer.PackStored(data.data(), data.size(), &packed)) return false;
  std::vector<uint8_t> extraBytes;
  for (char16_t c : extra) {
    extraBytes.push_back(uint8_t(c));
    extraBytes.push_back(uint8_t(c >> 8));
  }
  ServiceInfo info;
  info.name = name;
  info.extra = extraBytes.data();
  info.extraSize = extraBytes.size();
  info.method = packed.method;
  info.unpackVersion = packed.unpackVersion;
  info.salt = packed.hasSalt ? packed.salt : nullptr;
  info.unpackedSize = uint32_t(data.size());
  info.dataCrc = Crc32Of(data.data(), data.size());
  return writer.AddServiceBlock(info, packed.bytes.data(), packed.bytes.size());
}

// The security descriptor and named streams of an entry just written, where the system keeps
// them and the options ask for them.
bool WriteServiceBlocks(ArchiveWriter& writer, Packer& packer, const PackItem& item, const PackOptions& options) {
  const WChar* wide = item.wideName.empty() ? nullptr : item.wideName.c_str();
  if (options.storeSecurity) {
    std::vector<uint8_t> descriptor(4096);
    size_t size = SysGetFileSecurity(item.path.c_str(), wide, descriptor.data(), descriptor.size());
    if (size > descriptor.size()) {
      descriptor.resize(size);
      size = SysGetFileSecurity(item.path.c_str(), wide, descriptor.data(), descriptor.size());
    }
    if (size > 0 && size <= descriptor.size()) {
      descriptor.resize(size);
      if (!WriteService(writer, packer, "ACL", std::u16string(), descriptor)) return false;
    }
  }
  if (options.storeStreams) {
    std::vector<std::u16string> names;
    SysListStreams(item.path.c_str(), wide, [](void* context, const WChar* stream, uint64_t) {
      std::u16string name(stream);
      // ":name:$DATA" is kept as ":name"; streams of other types are not data and stay behind.
      if (name.size() > 6 && name.compare(name.size() - 6, 6, u":$DATA") == 0)
        static_cast<std::vector<std::u16string>*>(context)->push_back(name.substr(0, name.size() - 6));
    }, &names);
    std::u16string host = DiskNameW(item);
    for (const std::u16string& name : names) {
      std::u16string path = host + name;
      char narrow[4096];
      if (!NarrowFromWide(path.c_str(), narrow, sizeof(narrow))) narrow[0] = 0;
      std::vector<uint8_t> content;
      if (!ReadWholeFile(narrow, path.c_str(), &content)) continue;
      if (!WriteService(writer, packer, "STM", name, content)) return false;
    }
  }
  return true;
}

int WriteFailed(const ArchiveWriter& writer, PackProgress* progress) {
  if (progress) {
    char text[1200];
    snprintf(text, sizeof(text), "Cannot create %s", writer.CurrentName());
    progress->OnError(text);
  }
  return ExitCreateFailed;
}

}  // namespace

int RunPack(const std::string& archiveName, const std::vector<PackItem>& items, const PackOptions& options,
            PackProgress* progress) {
  ArchiveWriterOptions writerOptions;
  writerOptions.solid = options.solid && options.level > 0;
  writerOptions.volumeSize = options.volumeSize;
  writerOptions.oldVolumeNames = options.oldVolumeNames;
  writerOptions.encryptHeaders = options.encryptHeaders && !options.password.empty();
  writerOptions.headerPassword = options.password.c_str();
  writerOptions.encryptVersion = uint8_t(options.cryptVersion);
  ArchiveWriter writer;
  if (!writer.Create(archiveName.c_str(), writerOptions, options.prefix.data(), options.prefix.size())) {
    if (progress) {
      char text[1200];
      snprintf(text, sizeof(text), "Cannot create %s", archiveName.c_str());
      progress->OnError(text);
    }
    return ExitCreateFailed;
  }
  if (!options.comment.empty()) writer.SetComment(options.comment.data(), options.comment.size());

  Packer packer(options);
  int code = ExitOk;
  bool firstData = true;
  std::vector<uint8_t> data;
  for (const PackItem& item : items) {
    if (progress) progress->OnItem(item);
    EntryInfo info;
    info.name = item.archiveName.c_str();
    info.attributes = item.attributes;
    info.folder = item.folder;
    info.modificationTime = item.writeTime;
    info.creationTime = item.creationTime;
    info.accessTime = item.accessTime;
    if (item.folder) {
      info.method = kMethodStored;
      info.unpackVersion = 20;
      if (!writer.BeginEntry(info) || !writer.EndEntry(0, 0) || !WriteServiceBlocks(writer, packer, item, options))
        return WriteFailed(writer, progress);
      if (progress) progress->OnItemDone(item, 0);
      continue;
    }
    if (!ReadWholeFile(item, &data)) {
      if (progress) {
        char text[1200];
        snprintf(text, sizeof(text), "Cannot open %s", item.path.c_str());
        progress->OnError(text);
      }
      code = ExitWarning;
      continue;
    }
    PackedData packed;
    if (!packer.Pack(data.data(), data.size(), !firstData, &packed)) {
      if (progress) progress->OnError("Not enough memory");
      return ExitOutOfMemory;
    }
    firstData = false;
    info.method = packed.method;
    info.unpackVersion = packed.unpackVersion;
    info.solid = packed.solid;
    info.unpackedSize = data.size();
    info.salt = packed.hasSalt ? packed.salt : nullptr;
    uint32_t crc = Crc32Of(data.data(), data.size());
    if (!writer.BeginEntry(info) || !writer.WritePacked(packed.bytes.data(), packed.bytes.size()) ||
        !writer.EndEntry(crc, data.size()) || !WriteServiceBlocks(writer, packer, item, options))
      return WriteFailed(writer, progress);
    if (progress) progress->OnItemDone(item, packed.bytes.size());
  }
  if (!writer.Finish()) return WriteFailed(writer, progress);
  return code;
}

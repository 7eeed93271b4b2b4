#include "pack/pack_job.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_writer.h"
#include "archive/disk_file.h"
#include "base/error_state.h"
#include "crypt/crc32.h"
#include "pack/packer.h"

namespace {

bool ReadWholeFile(const PackItem& item, std::vector<uint8_t>* data) {
  DiskFile f;
  f.reportErrors = false;
  if (!f.Open(item.path.c_str(), item.wideName.empty() ? nullptr : item.wideName.c_str())) return false;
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
      if (!writer.BeginEntry(info) || !writer.EndEntry(0, 0)) return WriteFailed(writer, progress);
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
        !writer.EndEntry(crc, data.size()))
      return WriteFailed(writer, progress);
    if (progress) progress->OnItemDone(item, packed.bytes.size());
  }
  if (!writer.Finish()) return WriteFailed(writer, progress);
  return code;
}

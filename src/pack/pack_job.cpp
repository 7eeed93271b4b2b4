#include "pack/pack_job.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/charset.h"
#include "archive/disk_file.h"
#include "base/error_state.h"
#include "crypt/crc32.h"
#include "fs/file_attributes.h"
#include "pack/packer.h"
#include "sys/error_text.h"
#include "sys/file.h"
#include "sys/secure_wipe.h"

namespace {

bool ReadStandardInput(std::vector<uint8_t>* data) {
  data->clear();
  uint8_t buffer[65536];
  for (;;) {
    int64_t n = SysReadFile(SysStdin(), buffer, sizeof(buffer));
    if (n < 0) return false;
    if (n == 0) return true;
    data->insert(data->end(), buffer, buffer + n);
  }
}

bool ReadWholeFile(const PackItem& item, std::vector<uint8_t>* data) {
  if (item.link) {
    data->assign(item.linkTarget.begin(), item.linkTarget.end());
    return true;
  }
  if (item.fromStdin) return ReadStandardInput(data);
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

void Tell(PackProgress* progress, const std::string& text) {
  if (progress) progress->OnError(text.c_str());
}

// "Cannot open x: reason" and the like, with the system's wording of error.
void TellFailure(PackProgress* progress, const char* what, const char* name, int error) {
  char reason[256];
  SysErrorText(error, reason, sizeof(reason));
  Tell(progress, std::string(what) + " " + name + (reason[0] ? std::string(": ") + reason : std::string()));
}

// Byte ranges of an existing archive that go into the new one unchanged.
struct KeptRange {
  int64_t from, to;
};

std::u16string StoredName(const EntryHeader& h) {
  WChar wide[kMaxNameChars + 1];
  EntryWideName(h, wide);
  std::u16string name(wide);
  for (char16_t& c : name)
    if (c == u'/') c = u'\\';
  return name;
}

// Reads what an existing archive keeps; an exit code when it must be left alone.
int PlanUpdate(ArchiveReader* old, const std::string& archiveName, const std::vector<PackItem>& items,
               const PackOptions& options, std::vector<KeptRange>* kept, std::vector<uint8_t>* comment,
               PackProgress* progress) {
  std::string refused = "Cannot create " + archiveName + ": ";
  if (IsDirectoryAttr(GetFileAttr(archiveName.c_str(), nullptr))) {
    Tell(progress, refused + "it is a folder");
    return ExitCreateFailed;
  }
  old->reportErrors = false;
  if (!old->DiskFile::Open(archiveName.c_str())) {
    TellFailure(progress, "Cannot open", archiveName.c_str(), SysLastError());
    return ExitOpenFailed;
  }
  const char* why = nullptr;
  int32_t flags = ArchiveReader::PeekMainFlags(*old);
  bool hidden = flags >= 0 && (flags & ARCHIVE_ENCRYPTED_HEADERS);
  if (hidden && (!options.encryptHeaders || options.password.empty()))
    why = "its headers are encrypted: add with -hp and its password (left as it is)";
  else if (flags < 0 || !old->TrySeek(0, SeekBegin) || !old->Recognize(true))
    why = "it exists and is not a Kiv archive (left as it is)";
  else if (old->archiveStart != 0)
    why = "it is an installer (left as it is)";
  else if (old->mainHeader.flags & ARCHIVE_VOLUME)
    why = "it is a volume of a set (left as it is); adding needs a single-file archive";
  else if (!old->encryptedHeaders && options.encryptHeaders && !options.password.empty())
    why = "its headers are not encrypted; -hp makes new archives only (left as it is)";
  else if (old->encryptedHeaders && (old->mainHeader.encryptVersion >= 36) != (options.cryptVersion >= 36))
    why = "its headers are encrypted with another --crypt-version (left as it is)";
  if (why) {
    Tell(progress, refused + why);
    return ExitCreateFailed;
  }
  ByteBuffer text;
  if (options.comment.empty() && old->ReadComment(&text)) comment->assign(text.data(), text.data() + text.size());
  bool keepingEntry = false;
  bool replacedAny = false;
  bool ended = false;
  for (;;) {
    size_t size = old->ReadBlock();
    if (size == 0) break;
    if (old->currentType == BlockEnd) {
      ended = true;
      break;
    }
    if (old->currentType == BlockFile) {
      std::u16string name = StoredName(old->fileHeader);
      keepingEntry = true;
      for (const PackItem& item : items)
        if (item.archiveName == name) keepingEntry = false;
      if (!keepingEntry) replacedAny = true;
      if (keepingEntry) kept->push_back({old->blockStart, old->blockEnd});
    } else if (old->currentType == BlockService && keepingEntry &&
               strcmp(old->serviceHeader.name, "CMT") != 0) {
      kept->back().to = old->blockEnd;  // the entry's own service data goes with it
    }
    old->SkipBlock();
  }
  if (!ended || old->headerDamaged) {
    Tell(progress, refused + "the existing archive is damaged (left as it is)");
    return ExitBadChecksum;
  }
  if (replacedAny && old->isSolid) {
    Tell(progress, refused + "entries of a solid archive cannot be replaced (left as it is)");
    return ExitCreateFailed;
  }
  return ExitOk;
}

}  // namespace

int RunPack(const std::string& archiveName, const std::vector<PackItem>& items, const PackOptions& options,
            PackProgress* progress) {
  // Blocks of an archive with encrypted headers are taken over as they are: they decrypt under
  // the same password (each has its own salt).
  char oldPassword[128] = {};
  snprintf(oldPassword, sizeof(oldPassword), "%s", options.password.c_str());
  ArchiveReader old(oldPassword);
  std::vector<KeptRange> kept;
  std::vector<uint8_t> oldComment;
  bool adding = options.volumeSize == 0 && options.prefix.empty() &&
                GetFileAttr(archiveName.c_str(), nullptr) != kInvalidAttributes;
  if (adding) {
    int code = PlanUpdate(&old, archiveName, items, options, &kept, &oldComment, progress);
    if (code != ExitOk) {
      SecureWipe(oldPassword, sizeof(oldPassword));
      return code;
    }
  }
  SecureWipe(oldPassword, sizeof(oldPassword));
  ArchiveWriterOptions writerOptions;
  writerOptions.solid = (options.solid && options.level > 0) || (adding && old.isSolid);
  writerOptions.volumeDigits = options.volumeDigits;
  writerOptions.volumeSize = options.volumeSize;
  writerOptions.oldVolumeNames = options.oldVolumeNames;
  writerOptions.encryptHeaders = options.encryptHeaders && !options.password.empty();
  writerOptions.headerPassword = options.password.c_str();
  writerOptions.encryptVersion = uint8_t(options.cryptVersion);
  ArchiveWriter writer;
  if (!writer.Create(archiveName.c_str(), writerOptions, options.prefix.data(), options.prefix.size())) {
    TellFailure(progress, "Cannot create", archiveName.c_str(), SysLastError());
    return ExitCreateFailed;
  }
  if (!options.comment.empty()) writer.SetComment(options.comment.data(), options.comment.size());
  else if (!oldComment.empty()) writer.SetComment(oldComment.data(), oldComment.size());
  for (const KeptRange& range : kept)
    if (!writer.CopyBlocks(&old, range.from, range.to)) return WriteFailed(writer, progress);
  old.Close();

  Packer packer(options);
  int code = ExitOk;
  bool firstData = true;
  std::vector<uint8_t> data;
  for (const PackItem& item : items) {
    if (progress) progress->OnItem(item);
    EntryInfo info;
    info.name = item.archiveName.c_str();
    info.attributes = item.attributes;
    if (item.unixMode && options.prefix.empty()) {
      // Made on Unix: the kind and permission bits (Windows reads such entries by its own rules).
      // An installer is read by the module on Windows: it keeps Windows attributes (read-only
      // survives), and a link's text becomes a small file there either way.
      info.hostSystem = kHostUnix;
      info.attributes = item.unixMode;
    }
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
      TellFailure(progress, "Cannot open", item.path.c_str(), SysLastError());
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
  if (!writer.Finish()) {
    TellFailure(progress, "Cannot create", writer.TargetName(), SysLastError());
    return ExitCreateFailed;
  }
  return code;
}

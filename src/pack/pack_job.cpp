#include "pack/pack_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/charset.h"
#include "archive/disk_file.h"
#include "archive/service_decoder.h"
#include "base/error_state.h"
#include "crypt/crc32.h"
#include "decode/lz_decoder.h"
#include "fs/file_attributes.h"
#include "pack/packer.h"
#include "pack/pack_workers.h"
#include "sys/error_text.h"
#include "sys/file.h"
#include "sys/secure_wipe.h"
#include "sys/security.h"

namespace {

bool ReadWholeFile(const char* name, const WChar* wideName, std::vector<uint8_t>* data) {
  DiskFile f(nullptr);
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
  if (item.link || item.fromStdin) return true;  // nothing on disk of its own to ask about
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
  // A write error was reported as it happened and ends the run with its own code.
  if (writer.Run() && writer.Run()->Errors().Stopped()) return writer.Run()->Errors().StopCode();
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

// A cancel asked for (Ctrl+C): the run ends, and the unfinished archive is removed.
bool CancelAsked(PackProgress* progress) {
  if (!progress || !progress->Cancelled()) return false;
  progress->OnError("Cancelled");
  return true;
}

// "Cannot open x: reason" and the like, with the system's wording of error.
void TellFailure(PackProgress* progress, const char* what, const char* name, int error) {
  char reason[256];
  SysErrorText(error, reason, sizeof(reason));
  Tell(progress, std::string(what) + " " + name + (reason[0] ? std::string(": ") + reason : std::string()));
}

// The entry's description of its packed data.
void DescribeData(EntryInfo* info, const PackedData& packed, uint64_t unpackedSize) {
  info->method = packed.method;
  info->unpackVersion = packed.unpackVersion;
  info->solid = packed.solid;
  info->unpackedSize = unpackedSize;
  info->salt = packed.hasSalt ? packed.salt : nullptr;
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

// The entry's name for messages: UTF-8, "/" between folders, control characters as "?".
std::string ShownStoredName(const EntryHeader& h) {
  std::u16string wide = StoredName(h);
  std::string shown(kMaxNameChars * 4 + 1, '\0');
  if (!Utf8FromWide(wide.c_str(), shown.data(), shown.size())) return "?";
  shown.resize(strlen(shown.c_str()));
  for (char& c : shown) {
    if (c == '\\') c = '/';
    else if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

bool ReplacedByItem(const EntryHeader& h, const std::vector<PackItem>& items) {
  std::u16string name = StoredName(h);
  for (const PackItem& item : items)
    if (item.archiveName == name) return true;
  return false;
}

// Reads what an existing archive keeps; an exit code when it must be left alone. The blocks of
// a solid archive are not copied (kept stays empty): its entries are packed again.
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
  else if (old->ArchiveStart() != 0)
    why = "it is an installer (left as it is)";
  else if (old->MainHeader().flags & ARCHIVE_VOLUME)
    why = "it is a volume of a set (left as it is); adding needs a single-file archive";
  else if (!old->EncryptedHeaders() && options.encryptHeaders && !options.password.empty())
    why = "its headers are not encrypted; -hp makes new archives only (left as it is)";
  else if (old->EncryptedHeaders() && (old->MainHeader().encryptVersion >= 36) != (options.cryptVersion >= 36))
    why = "its headers are encrypted with another --crypt-version (left as it is)";
  if (why) {
    Tell(progress, refused + why);
    return ExitCreateFailed;
  }
  ByteBuffer text;
  if (options.comment.empty() && old->ReadComment(&text)) comment->assign(text.data(), text.data() + text.size());
  // A read error or a cancelled password prompt was reported and stops the run.
  if (old->Ctx().Errors().Stopped()) return old->Ctx().Errors().StopCode();
  bool keepingEntry = false;
  bool encryptedData = false;
  bool ended = false;
  for (;;) {
    size_t size = old->ReadBlock();
    if (old->Ctx().Errors().Stopped()) return old->Ctx().Errors().StopCode();
    if (size == 0) break;
    if (old->CurrentType() == BlockEnd) {
      ended = true;
      break;
    }
    if (old->CurrentType() == BlockFile) {
      keepingEntry = !ReplacedByItem(old->FileHeader(), items);
      if (old->FileHeader().flags & FILE_ENCRYPTED) encryptedData = true;
      if (keepingEntry) kept->push_back({old->BlockStartOffset(), old->BlockEndOffset()});
    } else if (old->CurrentType() == BlockService && keepingEntry &&
               strcmp(old->ServiceHeader().name, "CMT") != 0) {
      kept->back().to = old->BlockEndOffset();  // the entry's own service data goes with it
    }
    old->SkipBlock();
  }
  if (!ended || old->HeaderDamaged()) {
    Tell(progress, refused + "the existing archive is damaged (left as it is)");
    return ExitBadChecksum;
  }
  if (old->IsSolid()) {
    if (encryptedData && options.password.empty()) {
      Tell(progress, refused + "it is solid and encrypted: add with -p and its password (left as it is)");
      return ExitCreateFailed;
    }
    kept->clear();
    if (!old->TrySeek(0, SeekBegin) || !old->Recognize(true)) {
      Tell(progress, refused + "the existing archive is damaged (left as it is)");
      return ExitBadChecksum;
    }
  }
  return ExitOk;
}

// Decodes the entries of an existing solid archive (positioned after its main header) one at a
// time and packs them again into the new archive's solid stream, in their order. Entries that
// items replace are decoded for the stream's sake and dropped. Each entry keeps its stored name,
// times, host system and attributes (modes, link kind) as they are, and its encryption: the
// password given must be the archive's (a wrong one fails the checksum).
int RepackSolid(ArchiveReader* old, const std::string& archiveName, const std::vector<PackItem>& items,
                ArchiveWriter* writer, Packer* packer, bool* firstData, PackProgress* progress) {
  std::string refused = "Cannot create " + archiveName + ": ";
  PackedStream stream(old->Ctx());
  std::unique_ptr<LzDecoder> decoder = LzDecoder::Create(stream);
  if (!decoder) {
    Tell(progress, "Not enough memory");
    return ExitOutOfMemory;
  }
  std::vector<uint8_t> data;
  bool keepingEntry = false;
  for (;;) {
    size_t size = old->ReadBlock();
    if (old->Ctx().Errors().Stopped()) return old->Ctx().Errors().StopCode();
    if (size == 0 || old->CurrentType() == BlockEnd) break;
    if (old->CurrentType() == BlockService) {
      // An entry's own service data goes with it; the comment is written by the caller.
      if (keepingEntry && strcmp(old->ServiceHeader().name, "CMT") != 0 &&
          !writer->CopyBlocks(old, old->BlockStartOffset(), old->BlockEndOffset()))
        return WriteFailed(*writer, progress);
      old->SkipBlock();
      continue;
    }
    if (old->CurrentType() != BlockFile) {
      old->SkipBlock();
      continue;
    }
    if (CancelAsked(progress)) return ExitUserCancel;
    const EntryHeader& h = old->FileHeader();
    keepingEntry = !ReplacedByItem(h, items);
    std::string shown = ShownStoredName(h);
    if (h.flags & (FILE_CONTINUED_FROM_PREVIOUS | FILE_CONTINUES_IN_NEXT)) {
      Tell(progress, refused + shown + " is split across volumes (left as it is)");
      return ExitCreateFailed;
    }
    EntryInfo info;
    info.keptHeader = old->FileHeaderBytes().data();
    info.keptHeaderSize = old->FileHeaderBytes().size();
    if (h.IsFolder()) {
      info.folder = true;
      info.method = kMethodStored;
      info.unpackVersion = 20;
      if (keepingEntry && (!writer->BeginEntry(info) || !writer->EndEntry(0, 0))) return WriteFailed(*writer, progress);
      old->SkipBlock();
      continue;
    }
    bool encrypted = (h.flags & FILE_ENCRYPTED) != 0;
    if (h.method != kMethodStored && h.unpackVersion != 29 && h.unpackVersion != 36) {
      Tell(progress, refused + shown + " is packed in a form this version cannot pack again (left as it is)");
      return ExitCreateFailed;
    }
    data.resize(size_t(h.unpackedSize));
    EntryTarget target;
    target.memory = data.data();
    target.memoryRoom = data.size();
    EntryReading reading;
    reading.password = encrypted ? old->Password() : nullptr;
    stream.Start(*old, h, target, reading);
    if (h.method == kMethodStored) {
      CopyStored(stream, int64_t(h.unpackedSize), false);
    } else {
      if (!decoder->Decode(h.unpackVersion, (h.flags & FILE_SOLID) != 0, int64_t(h.unpackedSize))) {
        Tell(progress, "Not enough memory");
        return ExitOutOfMemory;
      }
    }
    if (old->Ctx().Errors().Stopped()) return old->Ctx().Errors().StopCode();
    if (stream.Sink().Written() != int64_t(h.unpackedSize) || stream.Sink().Crc() != h.dataCrc) {
      Tell(progress, refused + (encrypted ? "wrong password, or " : "") + "the data of " + shown +
                         " in the existing archive is damaged (left as it is)");
      return ExitBadChecksum;
    }
    old->SkipBlock();
    if (!keepingEntry) continue;
    PackedData packed;
    if (!packer->Pack(data.data(), data.size(), !*firstData, &packed, encrypted)) {
      Tell(progress, "Not enough memory");
      return ExitOutOfMemory;
    }
    *firstData = false;
    DescribeData(&info, packed, data.size());
    if (!writer->BeginEntry(info) || !writer->WritePacked(packed.bytes.data(), packed.bytes.size()) ||
        !writer->EndEntry(h.dataCrc, data.size()))
      return WriteFailed(*writer, progress);
  }
  if (old->HeaderDamaged() || old->CurrentType() != BlockEnd) {
    Tell(progress, refused + "the existing archive is damaged (left as it is)");
    return ExitBadChecksum;
  }
  return ExitOk;
}

// Files larger than PackOptions::readBuffer are fed to the packer in pieces of this size (the
// packed data is written out after each).
constexpr size_t kFeedPiece = size_t(1) << 20;

// A file that changed size between the listing and the reading is packed as read, and said so.
void TellChanged(PackProgress* progress, const PackItem& item, uint64_t listed, uint64_t read) {
  char text[200];
  snprintf(text, sizeof(text), ": changed while being read (%llu bytes listed, %llu%s read); "
           "the archive holds the bytes read", (unsigned long long)listed, (unsigned long long)read,
           read > listed ? " or more" : "");
  Tell(progress, "Warning: " + item.path + text);
}

void TellReadFailure(PackProgress* progress, const PackItem& item, uint64_t read, int error) {
  char reason[256], text[400];
  SysErrorText(error, reason, sizeof(reason));
  snprintf(text, sizeof(text), "%s%s; the archive holds its first %llu bytes", reason[0] ? ": " : "", reason,
           (unsigned long long)read);
  Tell(progress, "Cannot read " + item.path + text);
}

// A file whose packed data did not decode back (PackCheck) was packed again: say so.
void TellPackedAgain(PackProgress* progress, const PackItem& item, uint8_t failedMethod, uint8_t method) {
  char text[160];
  if (method == kMethodStored) {
    snprintf(text, sizeof(text), ": packed data at level %d did not decode back to the file; stored instead",
             LevelOfMethod(failedMethod));
  } else {
    snprintf(text, sizeof(text), ": packed data at level %d did not decode back to the file; packed at level %d instead",
             LevelOfMethod(failedMethod), LevelOfMethod(method));
  }
  Tell(progress, "Warning: " + item.path + text);
}

struct StreamResult {
  uint64_t total = 0;   // bytes read and packed
  uint32_t crc = 0;     // their complemented CRC32
  uint64_t packed = 0;  // packed bytes (before encryption's padding)
  uint8_t method = 0;
  bool readFailed = false;
  int readError = 0;
};

// Packs a file larger than the buffer as the current entry, up to (not including) EndEntry.
// buffer holds the first `have` bytes; the method and filter are chosen on them. The header
// goes out with the listed size (standard input: one wide enough for anything) and EndEntry
// completes it with the size read and the checksum.
int StreamData(ArchiveWriter& writer, Packer& packer, InputFile& input, std::vector<uint8_t>* buffer, size_t have,
               uint64_t listed, EntryInfo info, bool continuing, bool store, PackProgress* progress,
               StreamResult* result) {
  PackedData head;
  if (!packer.BeginStream(buffer->data(), have, listed, continuing, true, store, &head)) {
    Tell(progress, "Not enough memory");
    return ExitOutOfMemory;
  }
  DescribeData(&info, head, listed);
  result->method = head.method;
  if (!writer.BeginEntry(info)) return WriteFailed(writer, progress);
  std::vector<uint8_t> out;
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t pos = 0;   // file offset of buffer[0]
  size_t fed = 0;     // bytes of the buffer already fed
  bool ended = have >= listed;
  for (;;) {
    while (fed < have) {
      uint64_t at = pos + fed;
      uint64_t cut = packer.PieceEnd(at, at + std::min(kFeedPiece, have - fed));
      if (cut > pos + have) {
        if (!ended) break;  // a filter block reaching past the buffer: read on first
        cut = pos + have;
      }
      size_t piece = size_t(cut - at);
      crc = Crc32Update(crc, buffer->data() + fed, piece);
      bool ok = packer.FeedStream(buffer->data() + fed, piece, &out);
      if (!writer.WritePacked(out.data(), out.size())) return WriteFailed(writer, progress);
      out.clear();
      if (!ok) {
        Tell(progress, "Not enough memory");
        return ExitOutOfMemory;
      }
      fed += piece;
      if (progress) progress->OnBytes(piece);
      if (CancelAsked(progress)) return ExitUserCancel;
    }
    if (ended) break;
    // Keep what was not fed, fill the rest of the buffer.
    memmove(buffer->data(), buffer->data() + fed, have - fed);
    pos += fed;
    have -= fed;
    fed = 0;
    uint64_t left = listed - pos - have;
    size_t want = size_t(std::min<uint64_t>(buffer->size() - have, left));
    int64_t n = input.Read(buffer->data() + have, want);
    if (n < 0) {
      result->readError = SysLastError();
      result->readFailed = true;
      n = 0;
    }
    have += size_t(n);
    ended = size_t(n) < want || left == uint64_t(n);
  }
  bool ok = packer.EndStream(&out);
  if (!writer.WritePacked(out.data(), out.size())) return WriteFailed(writer, progress);
  if (!ok) {
    Tell(progress, "Not enough memory");
    return ExitOutOfMemory;
  }
  result->total = pos + have;
  result->crc = ~crc;
  result->packed = packer.StreamPacked();
  return ExitOk;
}

// Packs one file's data as an entry (info holds everything but the data's description), from
// what reading it found (task, read here or by a worker that may have packed it too). Returns
// ExitOk to go on (with *code set to ExitWarning when the file was left out or changed), or the
// code that ends the run.
int PackFileData(ArchiveWriter& writer, Packer& packer, PackTask& task, EntryInfo info, const PackOptions& options,
                 bool* firstData, PackProgress* progress, int* code) {
  const size_t wholeLimit = std::max(options.readBuffer, kFeedPiece);
  const PackItem& item = *task.item;
  InputFile& input = task.input;
  std::vector<uint8_t>* buffer = &task.data;
  uint64_t listed = item.fromStdin ? UINT64_MAX : item.link ? item.linkTarget.size() : item.size;
  size_t have = task.have;
  bool readFailed = task.readFailed;
  int readError = task.readError;
  if (task.openFailed) {
    TellFailure(progress, "Cannot open", item.path.c_str(), task.openError);
    *code = ExitWarning;
    return ExitOk;
  }
  // Whether the listed size held (a streamed file's, after the last piece).
  auto checkSize = [&](uint64_t read) {
    if (readFailed) {
      TellReadFailure(progress, item, read, readError);
      *code = ExitWarning;
      return;
    }
    if (item.link || item.fromStdin) return;
    uint8_t more;
    if (read < listed || (read == listed && input.Read(&more, 1) > 0)) {
      TellChanged(progress, item, listed, read == listed ? read + 1 : read);
      *code = ExitWarning;
    }
  };
  if (task.whole) {
    if (readFailed) {
      TellReadFailure(progress, item, have, readError);
      *code = ExitWarning;
    } else if (task.changed) {
      TellChanged(progress, item, listed, task.changedRead);
      *code = ExitWarning;
    }
    PackedData& packed = task.result;
    bool ok = task.packed ? !task.packFailed
                          : packer.Pack(buffer->data(), have, !*firstData, &packed, false,
                                        task.analysed ? &task.hints : nullptr);
    if (!ok || !packer.Encrypt(&packed)) {
      Tell(progress, "Not enough memory");
      return ExitOutOfMemory;
    }
    *firstData = false;
    if (packed.packedAgain) {
      TellPackedAgain(progress, item, packed.failedMethod, packed.method);
      *code = ExitWarning;
    }
    DescribeData(&info, packed, have);
    uint32_t crc = task.done ? task.crc : Crc32Of(buffer->data(), have);
    if (!writer.BeginEntry(info) || !writer.WritePacked(packed.bytes.data(), packed.bytes.size()) ||
        !writer.EndEntry(crc, have) || !WriteServiceBlocks(writer, packer, item, options))
      return WriteFailed(writer, progress);
    if (progress) {
      progress->OnBytes(have);
      progress->OnItemDone(item, packed.bytes.size());
    }
    return ExitOk;
  }

  // Larger than the buffer: packed piece by piece.
  StreamResult result;
  int failed = StreamData(writer, packer, input, buffer, have, listed, info, !*firstData, false, progress, &result);
  if (failed != ExitOk) return failed;
  *firstData = false;
  readFailed = result.readFailed;
  readError = result.readError;
  // Packed data that does not decode back is stored instead; so is data that does not shrink,
  // as for smaller files (outside a solid stream). Either needs the entry to be taken back (in
  // its first volume) and the file read again.
  bool failedCheck = !packer.StreamVerified(result.total, result.crc);
  bool storeInstead = failedCheck || packer.StoreInstead(result.method, result.packed, result.total);
  if (storeInstead && !item.fromStdin && !readFailed && writer.RestartEntry()) {
    if (failedCheck) {
      TellPackedAgain(progress, item, result.method, kMethodStored);
      *code = ExitWarning;
    }
    InputFile again;
    int64_t n = -1;
    if (again.Open(item)) {
      size_t want = size_t(std::min<uint64_t>(result.total, wholeLimit + 1));
      buffer->resize(want);
      n = again.Read(buffer->data(), want);
    }
    if (n < 0) {
      // (gone meanwhile: nothing of it is left in the archive)
      TellFailure(progress, "Cannot open", item.path.c_str(), SysLastError());
      *code = ExitWarning;
      return ExitOk;
    }
    StreamResult stored;
    failed = StreamData(writer, packer, again, buffer, size_t(n), result.total, info, true, true, nullptr, &stored);
    if (failed != ExitOk) return failed;
    if (stored.total != result.total || stored.crc != result.crc) {
      TellChanged(progress, item, result.total, stored.total);
      *code = ExitWarning;
    }
    result = stored;
    readFailed = result.readFailed;
    readError = result.readError;
    checkSize(result.total);
  } else if (failedCheck) {
    // Neither can be had: the archive is not written rather than written wrong.
    Tell(progress, "Cannot pack " + item.path + ": its packed data did not decode back to the file, and it "
                   "cannot be read again or its entry has reached a later volume");
    return ExitFatal;
  } else {
    checkSize(result.total);
  }
  if (!writer.EndEntry(result.crc, result.total) || !WriteServiceBlocks(writer, packer, item, options))
    return WriteFailed(writer, progress);
  if (progress) progress->OnItemDone(item, result.packed);
  return ExitOk;
}

}  // namespace

int RunPack(RunContext& run, const std::string& archiveName, const std::vector<PackItem>& items, const PackOptions& options,
            PackProgress* progress) {
  // Blocks of an archive with encrypted headers are taken over as they are: they decrypt under
  // the same password (each has its own salt).
  char oldPassword[128] = {};
  struct Wipe {
    char* p;
    ~Wipe() { SecureWipe(p, 128); }
  } wipeOnReturn{oldPassword};
  snprintf(oldPassword, sizeof(oldPassword), "%s", options.password.c_str());
  ArchiveReader old(run, oldPassword);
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
  bool repack = adding && old.IsSolid();
  if (!repack) SecureWipe(oldPassword, sizeof(oldPassword));
  ArchiveWriterOptions writerOptions;
  writerOptions.solid = (options.solid && options.level > 0) || (adding && old.IsSolid());
  writerOptions.volumeDigits = options.volumeDigits;
  writerOptions.volumeSize = options.volumeSize;
  writerOptions.oldVolumeNames = options.oldVolumeNames;
  writerOptions.encryptHeaders = options.encryptHeaders && !options.password.empty();
  writerOptions.headerPassword = options.password.c_str();
  writerOptions.encryptVersion = uint8_t(options.cryptVersion);
  writerOptions.integrityRecord = !options.prefix.empty();  // an installer
  ArchiveWriter writer(&run);
  if (!writer.Create(archiveName.c_str(), writerOptions, options.prefix.data(), options.prefix.size())) {
    TellFailure(progress, "Cannot create", archiveName.c_str(), SysLastError());
    return ExitCreateFailed;
  }
  if (!options.comment.empty()) writer.SetComment(options.comment.data(), options.comment.size());
  else if (!oldComment.empty()) writer.SetComment(oldComment.data(), oldComment.size());
  for (const KeptRange& range : kept)
    if (!writer.CopyBlocks(&old, range.from, range.to)) return WriteFailed(writer, progress);

  // Adding to a solid archive: its entries and the new files make one solid stream again.
  PackOptions packOptions = options;
  if (repack && options.level > 0) packOptions.solid = true;
  Packer packer(packOptions);
  bool firstData = true;
  if (repack) {
    int repacked = RepackSolid(&old, archiveName, items, &writer, &packer, &firstData, progress);
    SecureWipe(oldPassword, sizeof(oldPassword));
    if (repacked != ExitOk) return repacked;
  }
  old.Close();
  int code = ExitOk;
  std::vector<PackItem> ordered;
  if (packOptions.solid && packOptions.level > 0 && !options.keepOrder) {
    ordered = items;
    OrderForSolid(&ordered);
  }
  const std::vector<PackItem>& list = ordered.empty() ? items : ordered;
  // Other threads read (and outside solid streams pack) the files ahead; this one writes them
  // in order, and packs what they leave to it.
  const size_t wholeLimit = std::max(packOptions.readBuffer, kFeedPiece);
  PackWorkers workers(list, packOptions, wholeLimit);
  int threads = PackThreads(packOptions);
  if (threads > 1) workers.Start(packOptions.solid ? threads - 1 : threads);
  for (size_t index = 0; index < list.size(); index++) {
    const PackItem& item = list[index];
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
    if (!options.onlyModificationTime) {
      info.creationTime = item.creationTime;
      info.accessTime = item.accessTime;
    }
    if (item.folder) {
      info.method = kMethodStored;
      info.unpackVersion = 20;
      if (!writer.BeginEntry(info) || !writer.EndEntry(0, 0) || !WriteServiceBlocks(writer, packer, item, options))
        return WriteFailed(writer, progress);
      if (progress) progress->OnItemDone(item, 0);
      continue;
    }
    std::unique_ptr<PackTask> task = workers.Take(index, progress);
    if (CancelAsked(progress)) return ExitUserCancel;
    if (!task) {
      task = std::make_unique<PackTask>();
      LoadTask(item, wholeLimit, task.get());
    }
    int failed = PackFileData(writer, packer, *task, info, packOptions, &firstData, progress, &code);
    if (failed != ExitOk) return failed;
  }
  if (!writer.Finish()) {
    if (run.Errors().Stopped()) return run.Errors().StopCode();
    TellFailure(progress, "Cannot create", writer.TargetName(), SysLastError());
    return ExitCreateFailed;
  }
  return code;
}

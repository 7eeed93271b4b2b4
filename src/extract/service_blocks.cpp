#include "extract/service_blocks.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/charset.h"
#include "base/run_context.h"
#include "fs/file_attributes.h"
#include "fs/file_search.h"
#include "sys/security.h"
#include "base/extract_ui.h"
#include "base/messages.h"

namespace {

constexpr size_t kMaxStreamPath = 1026;  // host and stream name together stay below this
constexpr int kMessageSecurityFailed = 996;  // no text: the failure is counted, not shown
constexpr int kMessageBadStreamName = 140;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool SidInside(const uint8_t* d, size_t size, uint32_t at) {
  if (at == 0) return true;  // none
  if (at > size || size - at < 8) return false;
  size_t length = 8 + 4 * size_t(d[at + 1]);
  return d[at + 1] <= 15 && length <= size - at;
}

bool AclInside(const uint8_t* d, size_t size, uint32_t at) {
  if (at == 0) return true;  // present but empty (null list)
  if (at > size || size - at < 8) return false;
  size_t length = d[at + 2] | d[at + 3] << 8;
  return length >= 8 && length <= size - at;
}

bool SameWideChar(WChar a, char b) {
  if (a >= 'a' && a <= 'z') a = WChar(a - 'a' + 'A');
  return a == WChar(b);
}

}  // namespace

bool IsWholeSecurityDescriptor(const uint8_t* d, size_t size) {
  if (!d || size < 20 || d[0] != 1) return false;
  uint16_t control = uint16_t(d[2] | d[3] << 8);
  if (!(control & 0x8000)) return false;  // self-relative
  if (!SidInside(d, size, Le32(d + 4)) || !SidInside(d, size, Le32(d + 8))) return false;
  if ((control & 0x0010) && !AclInside(d, size, Le32(d + 12))) return false;  // system list
  if ((control & 0x0004) && !AclInside(d, size, Le32(d + 16))) return false;  // discretionary
  return true;
}

StreamPathResult BuildStreamPath(const WChar* host, const uint8_t* name, size_t nameBytes, WChar* out,
                                 size_t outChars) {
  size_t count = nameBytes / 2;
  while (count > 0 && name[2 * count - 2] == 0 && name[2 * count - 1] == 0) count--;
  // The name: ':' then at least one character, none of them a separator, a colon or NUL; the
  // one further colon allowed starts the type ":$DATA" at the very end.
  size_t end = count;
  if (count >= 6) {
    static const char kType[] = ":$DATA";
    bool typed = true;
    for (size_t i = 0; i < 6; i++)
      if (!SameWideChar(WChar(name[2 * (count - 6 + i)] | name[2 * (count - 6 + i) + 1] << 8), kType[i])) typed = false;
    if (typed) end = count - 6;
  }
  if (end < 2 || name[0] != ':' || name[1] != 0) return StreamNameInvalid;
  for (size_t i = 1; i < end; i++) {
    WChar c = WChar(name[2 * i] | name[2 * i + 1] << 8);
    if (c == 0 || c == '\\' || c == '/' || c == ':') return StreamNameInvalid;
  }
  size_t hostLength = WideLength(host);
  bool oneLetter = hostLength == 1;
  if (oneLetter) hostLength = 3;
  if (hostLength + count >= kMaxStreamPath || hostLength + count >= outChars) return StreamPathTooLong;
  size_t o = 0;
  if (oneLetter) {
    out[o++] = '.';
    out[o++] = '\\';
    out[o++] = host[0];
  } else {
    memcpy(out, host, hostLength * sizeof(WChar));
    o = hostLength;
  }
  for (size_t i = 0; i < count; i++) out[o++] = WChar(name[2 * i] | name[2 * i + 1] << 8);
  out[o] = 0;
  return StreamPathOk;
}

bool EnableSecurityPrivileges() {
  // The privileges belong to the process's token: they are asked for once, when the first
  // descriptor is restored, and the answer holds for the rest of the process.
  static const bool systemAclAllowed = SysEnableSecurityPrivileges();
  return systemAclAllowed;
}

void ApplyServiceBlock(ExtractOptions& options, ArchiveReader& archive, const char* path,
                       const WChar* widePath) {
  const char* name = archive.ServiceHeader().name;
  if (strcmp(name, "ACL") == 0) {
    if (options.restoreSecurity) RestoreSecurity(archive, path, widePath);
  } else if (strcmp(name, "STM") == 0) {
    RestoreStream(archive, path, widePath);
  }
}

void RestoreSecurity(ArchiveReader& archive, const char* path, const WChar* widePath) {
  if (!SysHasSecurityAndStreams()) return;
  ByteBuffer descriptor;
  if (!archive.LoadServiceData(&descriptor, nullptr)) return;
  const bool systemAclAllowed = EnableSecurityPrivileges();
  // The descriptor goes to the system as stored, once it is known to lie inside its buffer.
  if (!IsWholeSecurityDescriptor(descriptor.data(), descriptor.size()) ||
      !SysSetFileSecurity(path, widePath, descriptor.data(), descriptor.size(), systemAclAllowed)) {
    archive.Ctx().Ui().ShowError(nullptr, archive.Ctx().Text(kMessageSecurityFailed).text, path);
    archive.Ctx().Errors().Record(ExitWarning);
  }
}

void RestoreStream(ArchiveReader& archive, const char* path, const WChar* widePath) {
  if (!SysHasSecurityAndStreams()) return;
  WChar host[kMaxPath];
  if (widePath && widePath[0]) {
    WideCopyTerminated(host, widePath, kMaxPath);
  } else if (!WideFromNarrow(path, host, kMaxPath)) {
    host[0] = 0;
  }
  const ByteBuffer& stored = archive.ServiceHeader().serviceData;
  WChar streamPath[kMaxStreamPath + 2];
  StreamPathResult built = BuildStreamPath(host, stored.data(), stored.size(), streamPath, kMaxStreamPath + 2);
  if (built == StreamNameInvalid) {
    archive.Ctx().Ui().ShowError(nullptr, archive.Ctx().Text(kMessageBadStreamName).text, path);
    archive.Ctx().Errors().Record(ExitBadChecksum);
    return;
  }
  if (built == StreamPathTooLong) {
    archive.Ctx().Errors().Record(ExitBadChecksum);
    return;
  }
  char narrowStream[kMaxPath * 2];
  if (!NarrowFromWide(streamPath, narrowStream, sizeof(narrowStream))) narrowStream[0] = 0;

  FoundFileInfo found;
  bool hostFound = LookUpFile(path, widePath, &found);
  bool readOnlyCleared = false;
  if (hostFound && (found.attributes & kAttrReadOnly)) {
    SetFileAttr(path, widePath, found.attributes & ~kAttrReadOnly);
    readOnlyCleared = true;
  }
  {
    DiskFile stream(&archive.Ctx());
    if (stream.CreateOrReport(narrowStream, streamPath) && archive.LoadServiceData(nullptr, &stream))
      stream.Close();
    // A stream whose data could not be loaded is still open and goes with the object.
  }
  if (hostFound) {
    DiskFile file(&archive.Ctx());
    if (file.Open(path, widePath, true)) {
      auto raw = [](const uint32_t* t) { return uint64_t(t[1]) << 32 | t[0]; };
      file.ApplyFileTimes(raw(found.rawWrite), raw(found.rawCreation), raw(found.rawAccess));
      file.Close();
    }
  }
  if (readOnlyCleared) SetFileAttr(path, widePath, found.attributes);
}

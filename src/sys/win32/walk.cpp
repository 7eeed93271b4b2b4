#include "sys/walk.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "sys/fileinfo.h"

// Windows opens by full name only, so each folder of the walk is opened as it stands (never
// through a junction or link) and kept open without delete sharing: no folder on the way can be
// renamed, removed or replaced by a reparse point until the walk is closed.
struct SysWalk {
  WChar path[2048];  // the full name of the leaf
  size_t leafStart;
  int held;
  HANDLE folders[1];  // held open; the array is allocated to the walk's depth
};

namespace {

constexpr size_t kPathChars = 2048;

const wchar_t* W(const WChar* w) { return reinterpret_cast<const wchar_t*>(w); }

bool ToWide(const char* narrow, const WChar* wide, WChar* out, size_t outChars) {
  if (wide && wide[0]) {
    size_t n = 0;
    while (wide[n] && n + 1 < outChars) {
      out[n] = wide[n];
      n++;
    }
    out[n] = 0;
    return wide[n] == 0;
  }
  if (!narrow || !narrow[0]) {
    out[0] = 0;
    return true;
  }
  return SysWideFromNarrow(narrow, out, outChars);
}

bool IsSeparator(WChar c) { return c == u'\\' || c == u'/'; }

// Opens an existing folder itself (a reparse point is opened, not followed).
HANDLE OpenFolderItself(const WChar* path, DWORD* attributes) {
  HANDLE h = CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  *attributes = info.dwFileAttributes;
  return h;
}

// Opens the leaf itself for writing its attributes or times; refuses a reparse point.
HANDLE OpenLeafForChange(SysWalk* walk) {
  HANDLE h = CreateFileW(W(walk->path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

SysWalk* SysWalkOpen(const char* root, const WChar* wideRoot, const char* relative,
                     const WChar* wideRelative, bool create, SysWalkResult* result) {
  *result = SysWalkFailed;
  WChar rootPath[kPathChars], rel[kPathChars];
  if (!ToWide(root, wideRoot, rootPath, kPathChars) || !ToWide(relative, wideRelative, rel, kPathChars))
    return nullptr;
  size_t depth = 1;
  for (size_t i = 0; rel[i]; i++) depth += IsSeparator(rel[i]);
  SysWalk* walk = static_cast<SysWalk*>(malloc(sizeof(SysWalk) + depth * sizeof(HANDLE)));
  if (!walk) return nullptr;
  walk->held = 0;
  size_t length = 0;
  while (rootPath[length] && length + 1 < kPathChars) {
    walk->path[length] = rootPath[length];
    length++;
  }
  if (length > 0 && !IsSeparator(walk->path[length - 1]) && walk->path[length - 1] != u':') {
    walk->path[length++] = u'\\';
  }
  walk->path[length] = 0;
  const WChar* part = rel;
  while (IsSeparator(*part)) part++;
  for (;;) {
    const WChar* end = part;
    while (*end && !IsSeparator(*end)) end++;
    size_t n = size_t(end - part);
    if (length + n + 2 >= kPathChars) {
      SysWalkClose(walk);
      return nullptr;
    }
    memcpy(walk->path + length, part, n * sizeof(WChar));
    walk->path[length + n] = 0;
    if (!*end) {
      walk->leafStart = length;
      break;
    }
    bool dots = (n == 1 && part[0] == u'.') || (n == 2 && part[0] == u'.' && part[1] == u'.');
    if (n > 0 && dots && n == 2) {
      SysWalkClose(walk);
      return nullptr;
    }
    if (n > 0 && !dots) {
      DWORD attributes = 0;
      HANDLE h = OpenFolderItself(walk->path, &attributes);
      if (h == INVALID_HANDLE_VALUE && create) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
          CreateDirectoryW(W(walk->path), nullptr);
          h = OpenFolderItself(walk->path, &attributes);
        }
      }
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        SysWalkClose(walk);
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SysWalkMissing
                                                                                 : SysWalkFailed;
        return nullptr;
      }
      walk->folders[walk->held++] = h;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        SysWalkClose(walk);
        *result = SysWalkLink;
        return nullptr;
      }
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SysWalkClose(walk);
        *result = SysWalkMissing;
        return nullptr;
      }
      length += n;
      walk->path[length++] = u'\\';
    }
    part = end + 1;
    while (IsSeparator(*part)) part++;
  }
  *result = SysWalkOk;
  return walk;
}

void SysWalkClose(SysWalk* walk) {
  if (!walk) return;
  for (int i = 0; i < walk->held; i++) CloseHandle(walk->folders[i]);
  free(walk);
}

uint32_t SysWalkLeafAttributes(SysWalk* walk) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(W(walk->path), GetFileExInfoStandard, &data)) return kInvalidAttributes;
  uint32_t attributes = data.dwFileAttributes;
  // A link or junction is something to replace, never a folder to use.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) attributes &= ~uint32_t(kAttrDirectory | kAttrReadOnly);
  return attributes;
}

SysHandle SysWalkCreateFile(SysWalk* walk) {
  HANDLE h = CreateFileW(W(walk->path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : SysHandle(h);
}

int SysWalkCreateFolder(SysWalk* walk) { return CreateDirectoryW(W(walk->path), nullptr) ? 0 : 1; }

bool SysWalkDeleteLeaf(SysWalk* walk) {
  DWORD attributes = GetFileAttributesW(W(walk->path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is removed as the folder entry it is; the folder it names is untouched.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryW(W(walk->path)) != 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return DeleteFileW(W(walk->path)) != 0;
}

bool SysWalkSetLeafAttributes(SysWalk* walk, uint32_t attributes) {
  HANDLE h = OpenLeafForChange(walk);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return SetFileAttributesW(W(walk->path), attributes) != 0;
}

bool SysWalkSetLeafTimes(SysWalk* walk, const uint64_t* creation, const uint64_t* lastAccess,
                         const uint64_t* lastWrite) {
  HANDLE h = OpenLeafForChange(walk);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME t[3];
  const uint64_t* given[3] = {creation, lastAccess, lastWrite};
  for (int i = 0; i < 3; i++) {
    if (!given[i]) continue;
    t[i].dwLowDateTime = DWORD(*given[i]);
    t[i].dwHighDateTime = DWORD(*given[i] >> 32);
  }
  BOOL ok = SetFileTime(h, creation ? &t[0] : nullptr, lastAccess ? &t[1] : nullptr,
                        lastWrite ? &t[2] : nullptr);
  CloseHandle(h);
  return ok != 0;
}

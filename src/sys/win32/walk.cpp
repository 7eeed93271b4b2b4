#include "sys/walk.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "sys/fileinfo.h"

// Windows opens by full name only, so each folder of the walk is opened as it stands (never
// through a junction or link) and kept open without delete sharing: no folder on the way can be
// renamed, removed or replaced by a reparse point until the walk is closed.
//
// A closed walk hands its folders to the held chain instead of closing them, and the next walk
// takes the folders its path shares with the chain from there: files of one folder cost one open
// each, not one per folder on the way (each open and close is a round trip to the system). The
// chain's folders stay held as the walk held them, so nothing on the way could change in
// between; their attributes are read again from the handle when a walk takes them.
struct SysWalk {
  WChar path[2048];  // the full name of the leaf
  SysWalkChain* chain;  // where the walk's folders go when it is closed (null: closed)
  size_t leafStart;
  int held;
  HANDLE* folders;    // held open, root first
  size_t* folderEnds;  // where each folder's name ends in path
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

// The attributes of an open handle. (Asked for alone: the full information record also asks for
// the volume's serial number, which costs a round trip to the volume's driver per call.)
bool HandleAttributes(HANDLE h, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof(info))) return false;
  *attributes = info.FileAttributes;
  return true;
}

// Opens an existing folder itself (a reparse point is opened, not followed).
HANDLE OpenFolderItself(const WChar* path, DWORD* attributes) {
  HANDLE h = CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!HandleAttributes(h, attributes)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Opens the leaf itself for writing its attributes or times; refuses a reparse point.
HANDLE OpenLeafForChange(SysWalk* walk) {
  HANDLE h = CreateFileW(W(walk->path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  DWORD attributes = 0;
  if (!HandleAttributes(h, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

constexpr int kHeldLimit = 64;

}  // namespace

// The folders of the last closed walk, root first: ends[i] is the length of path up to the end
// of folder i's name (path holds the full name of the deepest one).
struct SysWalkChain {
  WChar path[kPathChars];
  size_t ends[kHeldLimit];
  HANDLE folders[kHeldLimit];
  int count = 0;
  int taken = 0;          // the first taken folders went to the walk being opened
  bool matching = false;  // that walk's path still runs through the chain
};

namespace {

// The held folder for path[0, end), the folder at depth index of the walk being opened, when the
// chain has it (moved to the walk), else INVALID_HANDLE_VALUE. Names match as written: another
// spelling of the same folder is simply opened again.
HANDLE TakeHeld(SysWalkChain* chain, int index, const WChar* path, size_t end, DWORD* attributes) {
  if (!chain || !chain->matching || index != chain->taken || index >= chain->count) return INVALID_HANDLE_VALUE;
  size_t from = index > 0 ? chain->ends[index - 1] : 0;
  if (chain->ends[index] != end || memcmp(chain->path + from, path + from, (end - from) * sizeof(WChar)) != 0) {
    chain->matching = false;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = chain->folders[chain->taken++];
  if (!HandleAttributes(h, attributes)) {
    chain->matching = false;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// After a walk was opened: the folders it did not take are closed.
void FinishTaking(SysWalkChain* chain) {
  if (!chain) return;
  for (int i = chain->taken; i < chain->count; i++) CloseHandle(chain->folders[i]);
  chain->count = chain->taken = 0;
  chain->matching = false;
}

// A walk that failed: its folders are closed, not held.
void DiscardWalk(SysWalk* walk) {
  for (int i = 0; i < walk->held; i++) CloseHandle(walk->folders[i]);
  free(walk);
}

SysWalk* OpenWalk(SysWalkChain* chain, const WChar* rootPath, const WChar* rel, bool create,
                  SysWalkResult* result) {
  size_t depth = 1;
  for (size_t i = 0; rel[i]; i++) depth += IsSeparator(rel[i]);
  SysWalk* walk = static_cast<SysWalk*>(malloc(sizeof(SysWalk) + depth * (sizeof(HANDLE) + sizeof(size_t))));
  if (!walk) return nullptr;
  walk->held = 0;
  walk->chain = chain;
  walk->folders = reinterpret_cast<HANDLE*>(walk + 1);
  walk->folderEnds = reinterpret_cast<size_t*>(walk->folders + depth);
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
      DiscardWalk(walk);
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
      DiscardWalk(walk);
      return nullptr;
    }
    if (n > 0 && !dots) {
      DWORD attributes = 0;
      HANDLE h = TakeHeld(chain, walk->held, walk->path, length + n, &attributes);
      if (h == INVALID_HANDLE_VALUE) h = OpenFolderItself(walk->path, &attributes);
      if (h == INVALID_HANDLE_VALUE && create) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
          CreateDirectoryW(W(walk->path), nullptr);
          h = OpenFolderItself(walk->path, &attributes);
        }
      }
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DiscardWalk(walk);
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SysWalkMissing
                                                                                 : SysWalkFailed;
        return nullptr;
      }
      walk->folderEnds[walk->held] = length + n;
      walk->folders[walk->held++] = h;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        DiscardWalk(walk);
        *result = SysWalkLink;
        return nullptr;
      }
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DiscardWalk(walk);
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

}  // namespace

SysWalkChain* SysWalkChainNew() { return new (std::nothrow) SysWalkChain; }

void SysWalkChainFree(SysWalkChain* chain) {
  SysWalkReleaseHeld(chain);
  delete chain;
}

void SysWalkReleaseHeld(SysWalkChain* chain) {
  if (!chain) return;
  chain->taken = 0;
  FinishTaking(chain);
}

SysWalk* SysWalkOpen(SysWalkChain* chain, const char* root, const WChar* wideRoot, const char* relative,
                     const WChar* wideRelative, bool create, SysWalkResult* result) {
  *result = SysWalkFailed;
  WChar rootPath[kPathChars], rel[kPathChars];
  if (!ToWide(root, wideRoot, rootPath, kPathChars) || !ToWide(relative, wideRelative, rel, kPathChars))
    return nullptr;
  if (chain) {
    chain->taken = 0;
    chain->matching = true;
  }
  SysWalk* walk = OpenWalk(chain, rootPath, rel, create, result);
  FinishTaking(chain);
  return walk;
}

void SysWalkClose(SysWalk* walk) {
  if (!walk) return;
  // The chain becomes this walk's folders (what is left of the old one is closed first).
  SysWalkChain* chain = walk->chain;
  SysWalkReleaseHeld(chain);
  int keep = chain && walk->held <= kHeldLimit ? walk->held : 0;
  for (int i = keep; i < walk->held; i++) CloseHandle(walk->folders[i]);
  if (keep > 0) {
    memcpy(chain->path, walk->path, walk->folderEnds[keep - 1] * sizeof(WChar));
    for (int i = 0; i < keep; i++) {
      chain->folders[i] = walk->folders[i];
      chain->ends[i] = walk->folderEnds[i];
    }
    chain->count = keep;
  }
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

bool SysWalkSetLeafUnixMode(SysWalk*, uint32_t) { return true; }

SysHandle SysWalkCreateFile(SysWalk* walk, uint32_t) {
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

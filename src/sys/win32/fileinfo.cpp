/*
 * Queries and changes attributes, folders, times and names by path, and converts file times
 * between UTC and local time. Names go to the wide calls when a wide name is given and the system
 * has those calls, otherwise to the narrow calls; moving, replacing, setting times by path and
 * building full paths take only the narrow name. Times are 64-bit counts, split into and joined
 * from FILETIME halves.
 */
#include "sys/fileinfo.h"

#include <windows.h>

#include <cstring>

namespace {

const wchar_t* Wide(const WChar* w) { return reinterpret_cast<const wchar_t*>(w); }
bool UseWide(const WChar* w) { return w && w[0] && SysUseWideCalls(); }

FILETIME ToFt(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}

uint64_t FromFt(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

uint32_t SysGetFileAttributes(const char* name, const WChar* wideName) {
  DWORD a = UseWide(wideName) ? GetFileAttributesW(Wide(wideName)) : GetFileAttributesA(name ? name : "");
  // The system's failure value becomes kInvalidAttributes, which stands for "no such name".
  return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : uint32_t(a);
}

bool SysSetFileAttributes(const char* name, const WChar* wideName, uint32_t attributes) {
  if (UseWide(wideName)) return SetFileAttributesW(Wide(wideName), attributes) != 0;
  return SetFileAttributesA(name ? name : "", attributes) != 0;
}

int SysCreateDirectory(const char* name, const WChar* wideName) {
  BOOL ok = UseWide(wideName) ? CreateDirectoryW(Wide(wideName), nullptr)
                              : CreateDirectoryA(name ? name : "", nullptr);
  if (ok) return 0;
  DWORD error = GetLastError();
  // 2 reports a missing parent folder; every other failure, an existing name among them, gives 1.
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 2 : 1;
}

bool SysMoveFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

uint64_t SysNowFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

bool SysReplaceFile(const char* from, const char* to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target, and MOVEFILE_WRITE_THROUGH
  // returns only once the move has reached the disk.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool SysSetPathTimes(const char* name, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite) {
  // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well as files, so the times of either can
  // be set.
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME c, a, w;
  // Only the times that are given are converted; the others pass as null and stay unchanged.
  if (creation) c = ToFt(*creation);
  if (lastAccess) a = ToFt(*lastAccess);
  if (lastWrite) w = ToFt(*lastWrite);
  BOOL ok = SetFileTime(h, creation ? &c : nullptr, lastAccess ? &a : nullptr, lastWrite ? &w : nullptr);
  CloseHandle(h);
  return ok != 0;
}

bool SysFullPathName(const char* name, char* out, size_t outSize) {
  char* filePart = nullptr;
  DWORD n = GetFullPathNameA(name, DWORD(outSize), out, &filePart);
  // When out is too small, the system returns the size it needs, terminator included, so a result
  // that is not below outSize means the path did not fit. For example, outSize 10 and a
  // 15-character path give 16.
  return n != 0 && n < outSize;
}

bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  FILETIME in = ToFt(utc), out;
  // The conversion uses the current time zone rules, not the ones in force at the given time.
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = FromFt(out);
  return true;
}

bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = ToFt(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = FromFt(out);
  return true;
}

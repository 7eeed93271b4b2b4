/*
 * Maps the program's file calls onto Windows handles. A call that takes a name uses the wide name
 * only when one is given and the system offers the wide calls; otherwise it uses the narrow name.
 * Handles go out as SysHandle numbers and are cast back on each call, and an invalid handle from
 * opening or creating becomes kInvalidHandle. Existing files open for sequential scanning, and
 * files created for writing let others only read them.
 */
#include "sys/file.h"

#include <windows.h>

#include <cstring>

namespace {

const wchar_t* Wide(const WChar* w) { return reinterpret_cast<const wchar_t*>(w); }
// The wide call needs both a non-empty wide name and a system that has the wide calls.
bool UseWide(const WChar* w) { return w && w[0] && SysUseWideCalls(); }

HANDLE OpenWith(const char* name, const WChar* wideName, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  if (UseWide(wideName))
    return CreateFileW(Wide(wideName), access, share, nullptr, disposition, flags, nullptr);
  // A null narrow name is passed as an empty string rather than as a null pointer.
  return CreateFileA(name ? name : "", access, share, nullptr, disposition, flags, nullptr);
}

// Only the system's invalid value is translated; every other handle passes through as a number.
SysHandle ToSys(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kInvalidHandle : SysHandle(h); }
HANDLE ToWin(SysHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

SysHandle SysOpenFile(const char* name, const WChar* wideName, bool forWrite, bool shared) {
  DWORD access = forWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // Without shared, others may read the file but not write it while this handle is open.
  DWORD share = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  return ToSys(OpenWith(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
}

SysHandle SysCreateFile(const char* name, const WChar* wideName) {
  // CREATE_ALWAYS truncates an existing file, while SysCreateNewFile below uses CREATE_NEW, which
  // fails when the name exists.
  return ToSys(OpenWith(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0));
}

SysHandle SysCreateNewFile(const char* name, const WChar* wideName) {
  return ToSys(OpenWith(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, 0));
}

bool SysCloseFile(SysHandle handle) { return CloseHandle(ToWin(handle)) != 0; }

int64_t SysReadFile(SysHandle handle, void* buffer, size_t count) {
  DWORD got = 0;
  if (!ReadFile(ToWin(handle), buffer, DWORD(count), &got, nullptr)) {
    // A broken pipe means the writing end was closed, so it is reported as end of input (0 bytes)
    // rather than as an error.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
  }
  return int64_t(got);
}

// The call succeeds only when every byte was written; a short write returns false, with the amount
// done in *written.
bool SysWriteFile(SysHandle handle, const void* data, size_t count, size_t* written) {
  DWORD done = 0;
  BOOL ok = WriteFile(ToWin(handle), data, DWORD(count), &done, nullptr);
  if (written) *written = done;
  return ok && done == count;
}

bool SysSeekFile(SysHandle handle, int64_t offset, SeekOrigin origin) {
  // The 64-bit offset is split into two halves: 0x100000010 gives high 1 and low 0x10.
  LONG high = LONG(offset >> 32);
  DWORD method = origin == SeekBegin ? FILE_BEGIN : origin == SeekCurrent ? FILE_CURRENT : FILE_END;
  DWORD low = SetFilePointer(ToWin(handle), LONG(offset & 0xFFFFFFFF), &high, method);
  // INVALID_SET_FILE_POINTER can also be the low half of a real position, so it counts as a
  // failure only together with a last error.
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int64_t SysTellFile(SysHandle handle) {
  LONG high = 0;
  DWORD low = SetFilePointer(ToWin(handle), 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  // high comes back holding the upper 32 bits of the position and is joined with the low half.
  return (int64_t(high) << 32) | low;
}

bool SysSetEndOfFile(SysHandle handle) { return SetEndOfFile(ToWin(handle)) != 0; }

bool SysReserveFileSpace(SysHandle handle, int64_t size) {
  FILE_ALLOCATION_INFO info;
  // Asks the file system to allocate size bytes ahead of writing; a size of 0 or less is refused
  // without calling the system.
  info.AllocationSize.QuadPart = size;
  return size > 0 &&
         SetFileInformationByHandle(ToWin(handle), FileAllocationInfo, &info, sizeof(info)) != 0;
}

// Character devices such as a console, and pipes, count as streams; disk files do not.
bool SysIsStreamDevice(SysHandle handle) {
  DWORD type = GetFileType(ToWin(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool SysDeleteFile(const char* name, const WChar* wideName) {
  if (UseWide(wideName)) return DeleteFileW(Wide(wideName)) != 0;
  return DeleteFileA(name ? name : "") != 0;
}

// An open handle here shares no delete access, so nobody removes the file while it is written;
// once closed, a finished part of another run waiting for its rename looks like a leftover, so
// nothing is deleted on that ground here.
bool SysMarkInUse(SysHandle) { return true; }
// No second handle is kept beside the caller's, so kInvalidHandle is returned.
SysHandle SysKeepInUse(SysHandle) { return kInvalidHandle; }
bool SysDeleteIfUnused(const char*) { return false; }

bool SysFlushFile(SysHandle handle) { return FlushFileBuffers(ToWin(handle)) != 0; }

bool SysSetFileTimes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite) {
  // Only the times that are given get a pointer; SetFileTime leaves a time with a null pointer
  // unchanged.
  FILETIME ft[3];
  const uint64_t* src[3] = {creation, lastAccess, lastWrite};
  FILETIME* p[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; i++) {
    if (!src[i]) continue;
    // Each 64-bit time is split into the two 32-bit halves a FILETIME holds.
    ft[i].dwLowDateTime = DWORD(*src[i]);
    ft[i].dwHighDateTime = DWORD(*src[i] >> 32);
    p[i] = &ft[i];
  }
  return SetFileTime(ToWin(handle), p[0], p[1], p[2]) != 0;
}

bool SysSetFileTimesAndAttributes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                                  const uint64_t* lastWrite, uint32_t attributes) {
  // One request on the open handle, where the times and then the attributes by name would take
  // two, the second opening the file again.
  FILE_BASIC_INFO info;
  memset(&info, 0, sizeof(info));  // a zero time is left as it is
  if (creation) info.CreationTime.QuadPart = LONGLONG(*creation);
  if (lastAccess) info.LastAccessTime.QuadPart = LONGLONG(*lastAccess);
  if (lastWrite) info.LastWriteTime.QuadPart = LONGLONG(*lastWrite);
  info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;  // 0 would mean "unchanged"
  return SetFileInformationByHandle(ToWin(handle), FileBasicInfo, &info, sizeof(info)) != 0;
}

// The standard handles are returned as the system gives them, without the kInvalidHandle mapping
// that ToSys does.
SysHandle SysStdout() { return SysHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }
SysHandle SysStderr() { return SysHandle(GetStdHandle(STD_ERROR_HANDLE)); }
SysHandle SysStdin() { return SysHandle(GetStdHandle(STD_INPUT_HANDLE)); }

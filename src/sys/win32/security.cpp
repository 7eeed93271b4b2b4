/*
 * Reads and writes the security descriptors of files, turns on the privileges needed for that, and
 * lists a file's alternate data streams. Descriptors and streams exist only on the NT family,
 * which SysHasSecurityAndStreams reports from the same version bit as the wide calls.
 */
#include "sys/security.h"

#include <windows.h>

#include <cstring>

namespace {

bool UseWide(const WChar* w) { return w && w[0] && SysUseWideCalls(); }
const wchar_t* Wide(const WChar* w) { return reinterpret_cast<const wchar_t*>(w); }

// Turns on one named privilege in the token; the result is true only when the token actually holds
// it.
bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES p;
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &p.Privileges[0].Luid)) return false;
  // The call succeeds also when the privilege is not held; only a last error of 0 means granted.
  return AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool SysHasSecurityAndStreams() { return (GetVersion() & 0x80000000u) == 0; }

bool SysEnableSecurityPrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  // The security privilege is needed to read or write a system access list, and the restore
  // privilege allows setting any owner; only the first decides the result.
  bool systemList = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return systemList;
}

bool SysSetFileSecurity(const char* name, const WChar* wideName, const void* descriptor, size_t size,
                        bool withSystemList) {
  // A descriptor shorter than the self-relative header, or one the system does not accept as
  // valid, is never written.
  if (size < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || !IsValidSecurityDescriptor(const_cast<void*>(descriptor)))
    return false;
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // The system access list is written only when asked for.
  if (withSystemList) what |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  return UseWide(wideName) ? SetFileSecurityW(Wide(wideName), what, sd) != 0
                           : SetFileSecurityA(name ? name : "", what, sd) != 0;
}

size_t SysGetFileSecurity(const char* name, const WChar* wideName, void* out, size_t outSize) {
  // Only the owner, the group and the discretionary list are read.
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  BOOL ok = UseWide(wideName) ? GetFileSecurityW(Wide(wideName), what, out, DWORD(outSize), &needed)
                              : GetFileSecurityA(name ? name : "", what, out, DWORD(outSize), &needed);
  // On success the descriptor's own length is returned, which may be less than outSize.
  if (ok) return GetSecurityDescriptorLength(out);
  // When out is too small, the needed size is returned, so a result above outSize means "ask again
  // with that much". Any other failure gives 0.
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? size_t(needed) : 0;
}

bool SysListStreams(const char* name, const WChar* wideName, SysStreamVisitor visit, void* context) {
  // The stream search is looked up in the already loaded kernel (older systems lack it).
  struct StreamData {
    LARGE_INTEGER size;
    // Matches the layout of the system's stream data: a size, then a name of up to MAX_PATH + 36
    // characters.
    wchar_t name[MAX_PATH + 36];
  };
  using FindFirstFn = HANDLE(WINAPI*)(LPCWSTR, int, void*, DWORD);
  using FindNextFn = BOOL(WINAPI*)(HANDLE, void*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto findFirst = reinterpret_cast<FindFirstFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")));
  auto findNext = reinterpret_cast<FindNextFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")));
  // When either function is missing, the listing ends with false before anything is visited.
  if (!findFirst || !findNext) return false;
  wchar_t widened[1024];
  const wchar_t* path = Wide(wideName);
  // Without a wide name the narrow one is widened, because the stream calls take only wide names.
  if (!wideName || !wideName[0]) {
    if (!SysWideFromNarrow(name ? name : "", reinterpret_cast<WChar*>(widened), 1024)) return false;
    path = widened;
  }
  StreamData data;
  HANDLE search = findFirst(path, 0 /* FindStreamInfoStandard */, &data, 0);
  // ERROR_HANDLE_EOF means the file has no streams at all, which counts as success with nothing
  // visited.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_HANDLE_EOF;  // no streams at all
  do {
    // The unnamed main data stream is skipped, so only alternate streams reach the visitor, each
    // with its size in bytes.
    if (wcscmp(data.name, L"::$DATA") != 0)
      visit(context, reinterpret_cast<const WChar*>(data.name), uint64_t(data.size.QuadPart));
  } while (findNext(search, &data));
  FindClose(search);
  return true;
}

#include "sys/tree.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLongPath = 32768;  // wide characters of the longest path the system takes

// Widens name (or takes the wide form) into a full path of the long form "\\?\C:\..." so that
// trees deeper than the classic limit can be removed. Empty on failure.
bool LongFullPath(const char* name, const WChar* wideName, wchar_t* out) {
  wchar_t* given = static_cast<wchar_t*>(malloc(kLongPath * sizeof(wchar_t)));
  if (!given) return false;
  bool ok = false;
  if (wideName && wideName[0]) {
    size_t n = 0;
    while (wideName[n] && n + 1 < kLongPath) n++;
    memcpy(given, wideName, n * sizeof(wchar_t));
    given[n] = 0;
    ok = true;
  } else {
    ok = SysWideFromNarrow(name ? name : "", reinterpret_cast<WChar*>(given), kLongPath);
  }
  if (ok) {
    wcscpy(out, L"\\\\?\\");
    DWORD n = GetFullPathNameW(given, DWORD(kLongPath - 8), out + 4, nullptr);
    ok = n > 0 && n < kLongPath - 8;
    if (ok && out[4] == '\\' && out[5] == '\\') {  // \\server\share: \\?\UNC\server\share
      memmove(out + 8, out + 6, (wcslen(out + 6) + 1) * sizeof(wchar_t));
      memcpy(out + 4, L"UNC\\", 4 * sizeof(wchar_t));
    }
  }
  free(given);
  return ok;
}

// Clears read-only, hidden and system on the entry itself (a link's own attributes, not those of
// what it points to).
void ClearOwnAttributes(const wchar_t* path, DWORD attributes) {
  constexpr DWORD kClear = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (!(attributes & kClear)) return;
  HANDLE h = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO info;
  memset(&info, 0, sizeof(info));
  info.FileAttributes = (attributes & ~kClear) ? (attributes & ~kClear) : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof(info)) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    SetFileAttributesW(path, attributes & ~kClear);
  CloseHandle(h);
}

// The system's final path of a folder, links resolved; empty when the system cannot tell.
bool FinalPath(const wchar_t* path, wchar_t* out, DWORD outChars) {
  using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  static FinalPathFn finalPath = reinterpret_cast<FinalPathFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
  out[0] = 0;
  if (!finalPath) return false;
  HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = finalPath(h, out, outChars, 0);
  CloseHandle(h);
  if (n == 0 || n >= outChars) out[0] = 0;
  return out[0] != 0;
}

// True when the subfolder name of the folder whose final path is parentFinal resolves somewhere
// else: a link the system does not mark as one (Wine shows host links as plain folders).
bool LeadsElsewhere(const wchar_t* parentFinal, const wchar_t* childPath, const wchar_t* name) {
  if (!parentFinal[0]) return false;
  wchar_t* child = static_cast<wchar_t*>(malloc(kLongPath * sizeof(wchar_t)));
  if (!child) return true;
  bool elsewhere = true;
  if (FinalPath(childPath, child, DWORD(kLongPath))) {
    size_t n = wcslen(parentFinal);
    elsewhere = !(_wcsnicmp(child, parentFinal, n) == 0 && child[n] == '\\' && _wcsicmp(child + n + 1, name) == 0);
  }
  free(child);
  return elsewhere;
}

// Removes path (length len in a buffer of kLongPath characters, extended in place for children).
bool RemovePath(wchar_t* path, size_t len, int depth) {
  DWORD a = GetFileAttributesW(path);  // of a link: the link's own attributes
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  ClearOwnAttributes(path, a);
  if (a & FILE_ATTRIBUTE_REPARSE_POINT)  // a link or junction: only the link goes
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) != 0 : DeleteFileW(path) != 0;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path) != 0;
  bool ok = depth < 256 && len + 3 < kLongPath;
  wchar_t* here = ok ? static_cast<wchar_t*>(malloc(kLongPath * sizeof(wchar_t))) : nullptr;
  if (!here) ok = false;
  if (ok) {
    FinalPath(path, here, DWORD(kLongPath));
    wcscpy(path + len, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const wchar_t* n = found.cFileName;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        size_t nameLength = wcslen(n);
        if (len + 1 + nameLength + 1 >= kLongPath) {
          ok = false;
          continue;
        }
        path[len] = '\\';
        memcpy(path + len + 1, n, (nameLength + 1) * sizeof(wchar_t));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            LeadsElsewhere(here, path, n)) {
          ok = false;  // neither entered nor removed: removing it could reach what it names
          continue;
        }
        if (!RemovePath(path, len + 1 + nameLength, depth + 1)) ok = false;
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    path[len] = 0;
  }
  free(here);
  return RemoveDirectoryW(path) != 0 && ok;
}

}  // namespace

bool SysTempFolder(char* out, size_t outSize) {
  DWORD n = GetTempPathA(DWORD(outSize), out);
  return n > 0 && n < outSize;
}

bool SysGetCurrentFolder(char* out, size_t outSize) {
  DWORD n = GetCurrentDirectoryA(DWORD(outSize), out);
  return n > 0 && n < outSize;
}

bool SysSetCurrentFolder(const char* name) { return SetCurrentDirectoryA(name) != 0; }

SysCreateResult SysCreatePrivateFolder(const char* name, const WChar* wideName) {
  // A protected list with one entry: the current user, full access, inherited by everything
  // created inside. Where the list cannot be built (no security on this system), the folder
  // gets the system's default rights.
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  SECURITY_DESCRIPTOR descriptor;
  alignas(8) unsigned char userBuffer[256];
  alignas(8) unsigned char aclBuffer[256];
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, userBuffer, sizeof(userBuffer), &size)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
      ACL* acl = reinterpret_cast<ACL*>(aclBuffer);
      DWORD aclSize = DWORD(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) - sizeof(DWORD));
      if (aclSize <= sizeof(aclBuffer) && InitializeAcl(acl, aclSize, ACL_REVISION) &&
          AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                user) &&
          InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        attributes.lpSecurityDescriptor = &descriptor;
      }
    }
    CloseHandle(token);
  }
  BOOL ok = wideName && wideName[0] && SysUseWideCalls()
                ? CreateDirectoryW(reinterpret_cast<const wchar_t*>(wideName), &attributes)
                : CreateDirectoryA(name ? name : "", &attributes);
  if (ok) return SysCreated;
  return GetLastError() == ERROR_ALREADY_EXISTS ? SysNameExists : SysCreateFailed;
}

bool SysRemoveTree(const char* name, const WChar* wideName) {
  wchar_t* path = static_cast<wchar_t*>(malloc(kLongPath * sizeof(wchar_t)));
  if (!path) return false;
  bool ok = LongFullPath(name, wideName, path);
  if (ok) {
    // The named entry itself may be a link the system shows as a folder: compare where it
    // leads with where its parent leads.
    size_t length = wcslen(path);
    while (length > 7 && path[length - 1] == '\\') path[--length] = 0;
    wchar_t* cut = wcsrchr(path, '\\');
    wchar_t* parentFinal = static_cast<wchar_t*>(malloc(kLongPath * sizeof(wchar_t)));
    DWORD a = GetFileAttributesW(path);
    if (parentFinal && cut && cut > path + 6 && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
        !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
      *cut = 0;
      bool known = FinalPath(path, parentFinal, DWORD(kLongPath));
      *cut = '\\';
      if (known && LeadsElsewhere(parentFinal, path, cut + 1)) ok = false;
    }
    free(parentFinal);
    if (ok) ok = RemovePath(path, length, 0);
  }
  free(path);
  return ok;
}

bool SysDeleteAtRestart(const char* name) {
  if (!SysUseWideCalls()) return false;
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

#include "sys/system_library.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

bool IsPlainName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return true;
}

}  // namespace

bool RestrictLibrarySearch() {
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return false;
  auto setDirs = reinterpret_cast<SetDirsFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  return setDirs && setDirs(kSearchSystem32);
}

SystemLibrary LoadSystemLibrary(const char* name) {
  if (!IsPlainName(name)) return nullptr;
  // Systems that know the search flag take the name as it is; older ones fail the call with an
  // invalid parameter and get the full path of the system folder instead.
  HMODULE module = LoadLibraryExA(name, nullptr, kSearchSystem32);
  if (!module) {
    char path[MAX_PATH + 1];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    size_t nameLength = strlen(name);
    if (n == 0 || n >= MAX_PATH || n + 1 + nameLength >= sizeof(path)) return nullptr;
    path[n] = '\\';
    memcpy(path + n + 1, name, nameLength + 1);
    // Libraries this one pulls in are then searched from its own folder first.
    module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return reinterpret_cast<SystemLibrary>(module);
}

void* SystemLibraryFunction(SystemLibrary library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void FreeSystemLibrary(SystemLibrary library) {
  if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

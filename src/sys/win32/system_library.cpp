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

// True when the program's manifest names a side-by-side assembly holding this library (the
// common controls): the loader then takes the assembly's copy for the plain name, never a file
// from a search path.
bool IsRedirectedByManifest(const char* name) {
  ACTCTX_SECTION_KEYED_DATA data;
  memset(&data, 0, sizeof(data));
  data.cbSize = sizeof(data);
  return FindActCtxSectionStringA(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name, &data) != FALSE;
}

}  // namespace

bool RestrictLibrarySearch() {
  // Resolved at run time: systems without the update that brought it lack the function, and a
  // static import of it would keep the module from starting there.
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto setDirs = kernel ? reinterpret_cast<SetDirsFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                        : nullptr;
  bool restricted = setDirs && setDirs(kSearchSystem32);
  // Also takes the current folder out of the plain search order, which is all that systems
  // without the function above can do (the program's own folder stays in their search; the
  // module therefore loads every library that is not a known system library by full path).
  SetDllDirectoryW(L"");
  return restricted;
}

SystemLibrary LoadSystemLibrary(const char* name) {
  if (!IsPlainName(name)) return nullptr;
  // Systems that know the search flag take the name as it is (a side-by-side assembly the
  // manifest names still wins, as for any plain name); older ones fail the call with an invalid
  // parameter and get the full path of the system folder instead.
  HMODULE module = LoadLibraryExA(name, nullptr, kSearchSystem32);
  if (!module && IsRedirectedByManifest(name)) module = LoadLibraryA(name);  // the assembly's copy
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

#include "sys/system_library.h"

#include <dlfcn.h>

#include <cstring>

// The dynamic loader's own search (its configured system folders) for a plain name; never a
// name with a folder part, so never the current folder.
bool RestrictLibrarySearch() { return true; }

SystemLibrary LoadSystemLibrary(const char* name) {
  if (!name || !*name || strchr(name, '/')) return nullptr;
  return static_cast<SystemLibrary>(dlopen(name, RTLD_NOW | RTLD_LOCAL));
}

void* SystemLibraryFunction(SystemLibrary library, const char* name) {
  return library ? dlsym(library, name) : nullptr;
}

void FreeSystemLibrary(SystemLibrary library) {
  if (library) dlclose(library);
}

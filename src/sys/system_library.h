// Loading the system's own libraries at run time. The module is started from download folders,
// where a planted library of the same name may wait: these functions take a library from the
// system folder only, never from the program's folder or the current folder.
#pragma once

struct SystemLibraryHandle;
using SystemLibrary = SystemLibraryHandle*;

// Makes the system folder the only default search place for every library loaded from now on
// (including the libraries that loaded libraries pull in), where the system offers that. Called
// first thing at startup. False where the system cannot restrict the search.
bool RestrictLibrarySearch();

// Loads the library of that plain file name (no folder part) from the system folder; nullptr when
// it is not there or the name holds a folder part.
SystemLibrary LoadSystemLibrary(const char* name);

// The address of an exported function, or nullptr.
void* SystemLibraryFunction(SystemLibrary library, const char* name);

// Typed form: auto fn = SystemLibraryFunction<int (*)(int)>(lib, "Name");
template <typename Fn>
Fn SystemLibraryFunction(SystemLibrary library, const char* name) {
  return reinterpret_cast<Fn>(SystemLibraryFunction(library, name));
}

// Drops one reference taken by LoadSystemLibrary (nullptr is ignored).
void FreeSystemLibrary(SystemLibrary library);

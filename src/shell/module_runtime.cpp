// The few language runtime pieces the module needs, written small: allocation straight from the
// C heap (a failed allocation returns null and the caller reports it; nothing throws), the
// pure-virtual trap, and the library's failure hooks of its containers (which end the process
// with the out-of-memory code instead of throwing). They keep the C++ library's exception
// machinery, its demangler and its thread support out of the module. Formatting goes to the
// system C library (module_format.cpp).
#include <windows.h>

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "shell/shell.h"

void* operator new(size_t size) { return malloc(size ? size : 1); }
void* operator new[](size_t size) { return malloc(size ? size : 1); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

extern "C" void __cxa_pure_virtual() { ExitProcess(2); }

namespace std {
const nothrow_t nothrow{};
void __throw_bad_alloc() { ExitProcess(8); }
void __throw_bad_array_new_length() { ExitProcess(8); }
void __throw_length_error(const char*) { ExitProcess(8); }
bool _Sp_make_shared_tag::_S_eq(const type_info& info) noexcept { return &info == &_S_ti(); }
}  // namespace std

// The process entry. The module does without the compiler runtime's start-up code (argument
// vectors, floating-point set-up, thread-local callbacks, run-time relocations and exception
// filters it never uses), which also makes restricting where libraries come from the module's
// very first instruction, ahead of the static constructors.
extern "C" void __main();  // the compiler runtime's static constructors

// Static destructors and other exit functions go to the C library's exit list, as the start-up
// code would register them (the module ends through ExitProcess).
extern "C" int __cdecl atexit(void (*function)()) {
  return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1;
}

extern "C" __attribute__((force_align_arg_pointer, noreturn)) void ModuleEntry() {
  SecureLibraryLoading();
  __main();
  ExitProcess(UINT(WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT)));
}

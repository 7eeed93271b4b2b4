// The few language runtime pieces the module needs, written small: allocation straight from the
// C heap (a failed allocation returns null and the caller reports it; nothing throws), the
// pure-virtual trap, and the library's failure hooks of its containers (which end the process
// with the out-of-memory code instead of throwing). They keep the C++ library's exception
// machinery, its demangler and its thread support out of the module. Formatting goes to the
// system C library (the module formats no floating point and no 64-bit sizes), which keeps the
// compiler runtime's own, much larger, formatter out as well.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <new>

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

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int written = size ? _vsnprintf(buffer, size, format, args) : -1;
  if (written < 0 || size_t(written) >= size) {
    if (size) buffer[size - 1] = 0;
    written = _vscprintf(format, again);  // the length the whole text needs
  }
  va_end(again);
  return written;
}

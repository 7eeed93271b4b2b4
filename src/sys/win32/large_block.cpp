#include "sys/large_block.h"

#include <windows.h>

#include <cstdint>

namespace {

// The large page size when this process may lock memory in large pages, else 0. Only a process
// whose user holds the right to lock pages in memory can; the right is switched on here for the
// process when its token has it, never granted.
size_t UsableLargePage() {
  static size_t cached = [] {
    const size_t page = GetLargePageMinimum();
    if (page == 0) return size_t(0);
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return size_t(0);
    }
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &wanted.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
    CloseHandle(token);
    return enabled ? page : size_t(0);
  }();
  return cached;
}

// The whole large pages of the block in large pages, the rest in normal pages right after them:
// the address range is found with a normal reservation, released, and taken again in two parts.
// Null when any step fails (another thread may have taken the range meanwhile).
void* TryLargePages(size_t size) {
  const size_t page = UsableLargePage();
  if (page == 0 || size < 2 * page || size > SIZE_MAX / 2) return nullptr;
  const size_t large = size / page * page;
  void* probe = VirtualAlloc(nullptr, size + page, MEM_RESERVE, PAGE_NOACCESS);
  if (probe == nullptr) return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(probe) + page - 1) & ~uintptr_t(page - 1);
  VirtualFree(probe, 0, MEM_RELEASE);
  auto* block = static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(start), large,
                                                   MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                                                   PAGE_READWRITE));
  if (block == nullptr) return nullptr;
  if (large != size &&
      VirtualAlloc(block + large, size - large, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
  }
  return block;
}

}  // namespace

void* AllocateLargeBlock(size_t size) {
  if (void* block = TryLargePages(size)) return block;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLargeBlock(void* block, size_t size) {
  if (block == nullptr) return;
  // A block in two parts (large pages, then normal ones) is two allocations.
  MEMORY_BASIC_INFORMATION info;
  uint8_t* rest = nullptr;
  if (VirtualQuery(block, &info, sizeof(info)) != 0 && info.RegionSize < size) {
    rest = static_cast<uint8_t*>(block) + info.RegionSize;
  }
  VirtualFree(block, 0, MEM_RELEASE);
  if (rest != nullptr) VirtualFree(rest, 0, MEM_RELEASE);
}

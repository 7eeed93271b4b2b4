#include "sys/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// Under the address checker the heap's allocation is kept: its guard zones around the block are
// what catches an access past the model's memory.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KIV_HEAP_BLOCKS 1
#endif
#endif
#if !defined(MADV_HUGEPAGE)
#define KIV_HEAP_BLOCKS 1
#endif

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

#ifndef KIV_HEAP_BLOCKS
// Blocks below two large pages gain little and come from the heap.
bool Mapped(size_t size) { return size >= 2 * kLargePage; }

size_t PageRounded(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}
#endif

}  // namespace

void* AllocateLargeBlock(size_t size) {
#ifdef KIV_HEAP_BLOCKS
  return std::calloc(size, 1);
#else
  if (!Mapped(size)) return std::calloc(size, 1);
  if (size > SIZE_MAX / 2) return nullptr;
  // Map a large page more than needed, then keep the part that starts on a large-page boundary.
  const size_t length = PageRounded(size);
  const size_t span = length + kLargePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (at + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
  const size_t head = start - at;
  if (head != 0) munmap(mapped, head);
  const size_t tail = span - head - length;
  if (tail != 0) munmap(reinterpret_cast<void*>(start + length), tail);
  // Only whole large pages are marked: the tail stays in normal pages, so the memory in use
  // never exceeds the size asked for. A system without them just ignores the advice.
  madvise(reinterpret_cast<void*>(start), length & ~(kLargePage - 1), MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
#endif
}

void FreeLargeBlock(void* block, size_t size) {
  if (block == nullptr) return;
#ifdef KIV_HEAP_BLOCKS
  std::free(block);
#else
  if (!Mapped(size)) {
    std::free(block);
    return;
  }
  munmap(block, PageRounded(size));
#endif
}

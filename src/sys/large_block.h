// Large zero-filled blocks for data that is read at random all over (the PPM model): where the
// system offers it, the block is backed by large pages, so that such access misses the address
// translation caches far less. The block never costs more memory than its size (the large pages
// cover only its whole large-page-sized part; the rest stays in normal pages).
#pragma once
#include <cstddef>

// A zero-filled block of `size` bytes, or null when the memory cannot be had.
void* AllocateLargeBlock(size_t size);
// Frees a block from AllocateLargeBlock; `size` is the size it was asked for. Null is allowed.
void FreeLargeBlock(void* block, size_t size);

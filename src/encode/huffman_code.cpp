#include "encode/huffman_code.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxSymbols = 512;

// One Huffman tree over the used symbols; returns the deepest leaf.
int TreeDepths(const uint32_t* freqs, const int* used, int n, uint8_t* depthOut) {
  // Leaves sorted by weight, then internal nodes made in non-decreasing weight order: the
  // two-queue method needs no heap.
  uint64_t weight[2 * kMaxSymbols];
  int parent[2 * kMaxSymbols];
  int order[kMaxSymbols];
  for (int i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [&](int a, int b) {
    if (freqs[used[a]] != freqs[used[b]]) return freqs[used[a]] < freqs[used[b]];
    return used[a] < used[b];
  });
  for (int i = 0; i < n; i++) weight[i] = freqs[used[order[i]]];
  int leaf = 0, inner = n, made = n;
  auto takeSmallest = [&]() {
    if (leaf < n && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (made < 2 * n - 1) {
    int a = takeSmallest();
    int b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = made;
    parent[b] = made;
    made++;
  }
  int depth[2 * kMaxSymbols];
  depth[made - 1] = 0;
  for (int i = made - 2; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
  int deepest = 0;
  for (int i = 0; i < n; i++) {
    depthOut[order[i]] = static_cast<uint8_t>(depth[i] > 255 ? 255 : depth[i]);
    deepest = std::max(deepest, depth[i]);
  }
  return deepest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  int used[kMaxSymbols];
  int n = 0;
  for (int i = 0; i < count; i++) {
    lengths[i] = 0;
    if (freqs[i] != 0) used[n++] = i;
  }
  if (n == 0) return;
  if (n == 1) {
    lengths[used[0]] = 1;
    return;
  }
  uint32_t scaled[kMaxSymbols];
  memcpy(scaled, freqs, sizeof(uint32_t) * count);
  uint8_t depth[kMaxSymbols];
  // Flattening the frequencies until the tree fits keeps the code close to optimal and always
  // ends: equal weights give a balanced tree of depth log2(n) <= maxLength.
  while (TreeDepths(scaled, used, n, depth) > maxLength) {
    for (int i = 0; i < n; i++) scaled[used[i]] = (scaled[used[i]] >> 1) | 1;
  }
  for (int i = 0; i < n; i++) lengths[used[i]] = depth[i];
}

void AssignCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int perLength[16] = {};
  for (int i = 0; i < count; i++) perLength[lengths[i] & 15]++;
  perLength[0] = 0;
  uint32_t next[16];
  uint32_t code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < count; i++) {
    int len = lengths[i] & 15;
    codes[i] = len ? static_cast<uint16_t>(next[len]++) : 0;
  }
}

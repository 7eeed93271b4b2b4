// Test inputs from a seed: word text (compresses well, PPM wins on it) and noise (never shrinks).
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

inline std::vector<uint8_t> TextLike(size_t n, uint32_t seed) {
  static const char* words[] = {"archive ", "install ", "the ", "setup ", "folder ", "file ", "zolvex ",
                                "window ", "data\n", "of ", "and ", "volume "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const char* w = words[rng() % 12];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

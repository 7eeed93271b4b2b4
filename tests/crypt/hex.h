// Hex helpers for the crypto tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads two hex digits per byte. A trailing odd digit is dropped, and a non-hex pair makes
// std::stoul throw.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes lowercase digits, two per byte with the high nibble first, matching the expected strings.
inline std::string ToHex(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

#include "encode/filter_programs.h"

#include "crypt/crc32.h"

namespace {

constexpr uint32_t kSolvedTail = 5;                    // last bytes solved for
constexpr uint32_t kUnknownBits = 8 + 8 * kSolvedTail;  // byte 0 and the tail

// The 40 constraint bits of a candidate: CRC32 in bits 0..31, XOR of all bytes in 32..39 (zero
// exactly when byte 0 equals the XOR of the others).
uint64_t Constraints(const std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return uint64_t(Crc32Of(bytes.data(), bytes.size())) | (uint64_t(x) << 32);
}

// Byte index and bit of unknown j.
void UnknownPosition(uint32_t length, uint32_t j, uint32_t* index, uint8_t* mask) {
  *index = j < 8 ? 0 : length - kSolvedTail + (j - 8) / 8;
  *mask = uint8_t(1u << (j % 8));
}

}  // namespace

bool SolveProgramBytes(uint32_t length, uint32_t crc, const std::vector<uint8_t>& filler,
                       std::vector<uint8_t>* out, uint8_t checkMismatch) {
  if (length < kSolvedTail + 1 || filler.size() < length - kSolvedTail - 1) return false;
  std::vector<uint8_t> base(length, 0);
  for (uint32_t i = 1; i < length - kSolvedTail; i++) base[i] = filler[i - 1];

  // Constraints are affine in the bits for a fixed length: C(x ^ e) = C(x) ^ C(e) ^ C(0), so
  // flipping a set E of unknown bits changes C(base) by the XOR of their columns C(e) ^ C(0).
  const std::vector<uint8_t> zero(length, 0);
  const uint64_t c0 = Constraints(zero);
  // The XOR of all bytes must come out as checkMismatch (0: byte 0 is the check byte).
  const uint64_t want = (uint64_t(crc) | (uint64_t(checkMismatch) << 32)) ^ Constraints(base);

  // Gaussian elimination over GF(2): basis rows indexed by their leading constraint bit, each
  // with the set of unknowns that produces it.
  uint64_t rowValue[40] = {}, rowUnknowns[40] = {};
  bool used[40] = {};
  for (uint32_t j = 0; j < kUnknownBits; j++) {
    std::vector<uint8_t> e(length, 0);
    uint32_t index;
    uint8_t mask;
    UnknownPosition(length, j, &index, &mask);
    e[index] = mask;
    uint64_t v = Constraints(e) ^ c0;
    uint64_t u = uint64_t(1) << j;
    for (int bit = 39; bit >= 0 && v; bit--) {
      if (!((v >> bit) & 1)) continue;
      if (!used[bit]) {
        used[bit] = true, rowValue[bit] = v, rowUnknowns[bit] = u;
        break;
      }
      v ^= rowValue[bit], u ^= rowUnknowns[bit];
    }
  }
  uint64_t v = want, u = 0;
  for (int bit = 39; bit >= 0; bit--) {
    if (!((v >> bit) & 1)) continue;
    if (!used[bit]) return false;
    v ^= rowValue[bit], u ^= rowUnknowns[bit];
  }
  for (uint32_t j = 0; j < kUnknownBits; j++) {
    if (!((u >> j) & 1)) continue;
    uint32_t index;
    uint8_t mask;
    UnknownPosition(length, j, &index, &mask);
    base[index] ^= mask;
  }
  *out = std::move(base);
  return true;
}

bool StandardFilterProgram(StandardFilterKind kind, std::vector<uint8_t>* out) {
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.kind != kind) continue;
    // Filler: the kind number repeated; any bytes work, the solved ones fix length and CRC.
    std::vector<uint8_t> filler(s.length, uint8_t(kind));
    return SolveProgramBytes(s.length, s.crc, filler, out);
  }
  return false;
}

// The seven standard filters: programs recognised by their length and CRC32 and run as built-in
// transforms on the filter machine's memory instead of being interpreted.
#pragma once
#include <cstdint>

enum StandardFilterKind : uint32_t {
  StandardFilterNone = 0,
  StandardFilterE8 = 1,
  StandardFilterE8E9 = 2,
  StandardFilterItanium = 3,
  StandardFilterRgb = 4,
  StandardFilterAudio = 5,
  StandardFilterDelta = 6,
  StandardFilterUpcase = 7,
};

constexpr int kStandardFilterCount = 7;

// Length in bytes and CRC32 (complemented, as Crc32Of gives it) of each standard program.
struct StandardFilterSignature {
  StandardFilterKind kind;
  uint32_t length;
  uint32_t crc;
};
extern const StandardFilterSignature kStandardFilterSignatures[kStandardFilterCount];

// The kind whose length and CRC32 match the whole program code, or StandardFilterNone.
StandardFilterKind RecognizeStandardFilter(const uint8_t* code, uint32_t length);

// Runs the built-in transform on the machine's memory (0x40000 + 4 spare bytes, the block at 0,
// the global area at 0x3C000) with the run's registers R0..R7. Results are left in the global
// area at 0x3C01C (length) and 0x3C020 (offset), as an interpreted program would leave them.
void RunStandardFilter(StandardFilterKind kind, uint8_t* memory, const uint32_t registers[8]);

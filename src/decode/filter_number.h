// The variable-length numbers of filter records and filter programs, read from any MSB-first bit
// reader that has Peek16, Skip and ReadBits.
#pragma once
#include <cstdint>

template <class Reader>
uint32_t ReadFilterNumberFrom(Reader& r) {
  uint32_t bits = r.Peek16();
  switch (bits & 0xC000) {
    case 0x0000:
      r.Skip(6);
      return (bits >> 10) & 0x0F;
    case 0x4000:
      if ((bits & 0x3C00) == 0) {
        r.Skip(14);
        return 0xFFFFFF00u | ((bits >> 2) & 0xFF);
      }
      r.Skip(10);
      return (bits >> 6) & 0xFF;
    case 0x8000:
      r.Skip(2);
      return r.ReadBits(16);
    default: {
      r.Skip(2);
      uint32_t high = r.ReadBits(16);
      return (high << 16) | r.ReadBits(16);
    }
  }
}

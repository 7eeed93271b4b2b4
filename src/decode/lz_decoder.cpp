#include "decode/lz_decoder.h"

#include <cstdlib>
#include <cstring>
#include <new>


using namespace LzFormat;

LzDecoder::LzDecoder(UnpackIo& stream) : stream(stream) {}

LzDecoder::~LzDecoder() {
  free(window);
  ReleasePpm();
}

std::unique_ptr<LzDecoder> LzDecoder::Create(UnpackIo& stream) {
  std::unique_ptr<LzDecoder> decoder(new (std::nothrow) LzDecoder(stream));
  if (!decoder || !decoder->Allocate()) return nullptr;
  return decoder;
}

bool LzDecoder::Allocate() {
  if (window == nullptr) {
    // Zero-filled once so that distances reaching before the decoded data read defined bytes.
    window = static_cast<uint8_t*>(calloc(WindowSize, 1));
    if (window == nullptr) return false;
  }
  if (!vm.HasMemory() && !vm.Init()) return false;
  Reset(false);
  return true;
}

void LzDecoder::Reset(bool solid) {
  if (!solid) {
    tablesValid = false;
    for (uint32_t& d : recentDistances) d = 0;
    previousMatchDistance = 0;
    previousMatchLength = 0;
    memset(previousLengths, 0, sizeof(previousLengths));
    outPos = 0;
    flushedPos = 0;
    ppmCommandByte = PpmDefaultCommandByte;
    ClearFilters();
  }
  input.Rewind();
  writtenSize = 0;
  inputEnd = 0;
  inputLimit = 0;
}

bool LzDecoder::Decode(int unpackVersion, bool solid, int64_t fileSize) {
  if (unpackVersion != UnpackVersionA && unpackVersion != UnpackVersionB) return true;
  if (window == nullptr) return false;  // not made by Create
  Reset(solid);
  expectedSize = fileSize;
  outOfMemory = false;
  outputRefused = false;
  if (!RefillInput()) return true;
  if ((!solid || !tablesValid) && !ReadTableBlock()) return true;
  for (;;) {
    outPos &= WindowMask;
    if (input.position > inputLimit && !RefillInput()) break;
    if (flushedPos != outPos && ((flushedPos - outPos) & WindowMask) < FlushMargin) {
      FlushWindow();
      if (writtenSize > expectedSize || outputRefused) return true;
    }
    Step step = blockMode == BlockMode::Ppm ? DecodePpmStep() : DecodeLzRun();
    if (step == Step::Stop) break;
    if (step == Step::Return) return !outOfMemory;
  }
  FlushWindow();
  return !outOfMemory;
}

bool LzDecoder::HandleBlockEnd() {
  uint32_t bits = input.Peek16();
  if (bits & BlockEndNewTablesFlag) {
    input.Skip(1);
    tablesValid = false;
    return ReadTableBlock();
  }
  input.Skip(2);
  tablesValid = (bits & BlockEndNewTablesNextFileFlag) == 0;
  return false;
}

// The main loop checks the free part of the window only between steps, and a copy can be
// longer than the margin it keeps (260 bytes, while a PPM copy takes up to 287). A copy that
// reached the bytes not yet passed on would overwrite them, or, ending exactly on them, make
// the window look empty so that they are never written. Writers never produce such a copy; if
// one comes, the window is flushed first, exactly as the next step would have done.
bool LzDecoder::MakeRoomForCopy(uint32_t length) {
  if (flushedPos == outPos || length < ((flushedPos - outPos) & WindowMask)) return true;
  FlushWindow();
  return writtenSize <= expectedSize && !outputRefused;
}

namespace {

inline void Copy8(uint8_t* dest, const uint8_t* src) { memcpy(dest, src, 8); }
inline void Copy4(uint8_t* dest, const uint8_t* src) { memcpy(dest, src, 4); }

// Copies length bytes from distance back, with the result of a byte-by-byte copy in increasing
// order. Where neither range wraps, chunks of 8 bytes are used when the distance allows it;
// an overlapping last chunk rewrites bytes with the values they already have. Nothing is
// written outside the destination range (bytes beyond it may still be referenced).
__attribute__((always_inline)) inline void CopyWithinWindow(uint8_t* window, uint32_t outPos,
                                                            uint32_t length, uint32_t distance) {
  uint32_t source = (outPos - distance) & WindowMask;
  if (outPos + length <= WindowSize && source + length <= WindowSize) {
    uint8_t* dest = window + outPos;
    const uint8_t* src = window + source;
    if (source < outPos) {
      uint32_t gap = outPos - source;
      if (gap >= 8) {
        if (length >= 8) {
          uint32_t i = 0;
          for (; i + 8 <= length; i += 8) Copy8(dest + i, src + i);
          if (i < length) Copy8(dest + length - 8, src + length - 8);
        } else if (length >= 4) {
          Copy4(dest, src);
          Copy4(dest + length - 4, src + length - 4);
        } else {
          for (uint32_t i = 0; i < length; i++) dest[i] = src[i];
        }
      } else if (gap == 1) {
        memset(dest, src[0], length);
      } else {
        for (uint32_t i = 0; i < length; i++) dest[i] = src[i];
      }
    } else if (source > outPos) {
      // Source ahead of the destination: a forward byte copy reads only bytes not yet written.
      memmove(dest, src, length);
    }
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[outPos] = window[source];
    outPos = (outPos + 1) & WindowMask;
    source = (source + 1) & WindowMask;
  }
}

}  // namespace

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  CopyWithinWindow(window, outPos, length, distance);
  outPos = (outPos + length) & WindowMask;
}

void LzDecoder::OutputRange(uint32_t start, uint32_t end) {
  if (start <= end) {
    OutputBytes(window + start, end - start);
  } else {
    OutputBytes(window + start, WindowSize - start);
    OutputBytes(window, end);
  }
}

void LzDecoder::OutputBytes(const uint8_t* data, uint32_t size) {
  if (writtenSize >= expectedSize || outputRefused) return;
  int64_t room = expectedSize - writtenSize;
  size_t count = int64_t(size) < room ? size_t(size) : size_t(room);
  if (count > 0) Emit(data, count);
  writtenSize += size;
}

namespace {

// The main loop's bit input: a 64-bit buffer holding the next stream bits left-aligned, and
// the count of valid bits in it. A refill is one unaligned 8-byte load from the next byte not
// yet in the buffer (the input buffer's spare bytes cover it); afterwards at least 56 bits are
// valid. The bits seen are exactly those BitReader::Peek16 sees at the same position.
struct FastBits {
  const uint8_t* next;  // next byte not yet in the buffer
  uint64_t buffer;
  uint32_t count;

  __attribute__((always_inline)) void Refill() {
    uint64_t word;
    memcpy(&word, next, 8);
    buffer |= __builtin_bswap64(word) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  uint32_t Peek16() const { return uint32_t(buffer >> 48); }
  void Skip(uint32_t n) {
    buffer <<= n;
    count -= n;
  }
  uint32_t Read(uint32_t n) {
    uint32_t value = uint32_t(buffer >> (64 - n));
    Skip(n);
    return value;
  }
  // Bits consumed since `start`.
  uint32_t Position(const uint8_t* start) const { return uint32_t(next - start) * 8 - count; }
};

__attribute__((always_inline)) inline uint32_t DecodeFast(const HuffmanTable& table,
                                                          FastBits& bits) {
  uint32_t length;
  uint32_t symbol = table.DecodePeeked(bits.Peek16(), &length);
  bits.Skip(length);
  return symbol;
}

}  // namespace

// Runs LZ steps with the bit position and the window position in locals until a step needs the
// rest of the decoder (block end, filter record) or the main loop's refill or flush test would
// act. At least one step is always taken, as the main loop takes one after its tests.
LzDecoder::Step LzDecoder::DecodeLzRun() {
  const uint8_t* const in = input.buffer;
  FastBits bits{in + input.position, 0, 0};
  bits.Refill();
  bits.Skip(uint32_t(input.bitOffset));
  uint8_t* const win = window;
  uint32_t op = outPos;
  const int32_t limit = inputLimit;
  uint32_t flushed = flushedPos;
  // Match history in locals: window stores may alias any member, locals they cannot.
  uint32_t rd0 = recentDistances[0], rd1 = recentDistances[1], rd2 = recentDistances[2],
           rd3 = recentDistances[3];
  uint32_t lastDistance = previousMatchDistance, lastLength = previousMatchLength;
  uint32_t lowBits = savedLowBits;
  int32_t lowRepeats = lowBitsRepeats;

#define KIV_SAVE_STATE()                         \
  do {                                           \
    uint32_t bitPos = bits.Position(in);         \
    input.position = int32_t(bitPos >> 3);       \
    input.bitOffset = int32_t(bitPos & 7);       \
    outPos = op;                                 \
    recentDistances[0] = rd0;                    \
    recentDistances[1] = rd1;                    \
    recentDistances[2] = rd2;                    \
    recentDistances[3] = rd3;                    \
    previousMatchDistance = lastDistance;        \
    previousMatchLength = lastLength;            \
    savedLowBits = lowBits;                      \
    lowBitsRepeats = lowRepeats;                 \
  } while (0)
#define KIV_COPY(length, distance)                                                      \
  do {                                                                                  \
    if (__builtin_expect(flushed != op && (length) >= ((flushed - op) & WindowMask), 0)) { \
      KIV_SAVE_STATE();                                                                 \
      if (!MakeRoomForCopy(length)) return Step::Return;                                \
      flushed = flushedPos;                                                             \
    }                                                                                   \
    CopyWithinWindow(win, op, (length), (distance));                                    \
    op = (op + (length)) & WindowMask;                                                  \
  } while (0)

  for (;;) {
    bits.Refill();
    uint32_t symbol = DecodeFast(literalTable, bits);
    if (symbol < 256) {
      win[op] = uint8_t(symbol);
      op = (op + 1) & WindowMask;
    } else if (symbol >= uint32_t(SymbolMatchFirst)) {
      uint32_t slot = symbol - SymbolMatchFirst;
      uint32_t length = LengthBase[slot] + MatchLengthBias;
      if (uint32_t extra = LengthExtraBits[slot]) length += bits.Read(extra);
      uint32_t distanceSlot = DecodeFast(distanceTable, bits);
      bits.Refill();
      uint32_t distance = DistanceBase[distanceSlot] + DistanceBias;
      uint32_t extra = DistanceExtraBits[distanceSlot];
      if (extra > 0) {
        if (distanceSlot > uint32_t(LastPlainDistanceSlot)) {
          if (extra > uint32_t(LowDistanceBits)) {
            distance += bits.Read(extra - LowDistanceBits) << 4;
          }
          if (lowRepeats > 0) {
            lowRepeats--;
            distance += lowBits;
          } else {
            uint32_t low = DecodeFast(lowDistanceTable, bits);
            if (low == uint32_t(LowDistanceRepeatSymbol)) {
              lowRepeats = LowDistanceRepeatCount;
              distance += lowBits;
            } else {
              distance += low;
              lowBits = low;
            }
          }
        } else {
          distance += bits.Read(extra);
        }
      }
      if (distance >= LongDistanceBonus1) {
        length++;
        if (distance >= LongDistanceBonus2) length++;
      }
      rd3 = rd2;
      rd2 = rd1;
      rd1 = rd0;
      rd0 = distance;
      lastDistance = distance;
      lastLength = length;
      KIV_COPY(length, distance);
    } else if (symbol >= uint32_t(SymbolShortMatchFirst)) {
      uint32_t slot = symbol - SymbolShortMatchFirst;
      uint32_t distance = ShortDistanceBase[slot] + DistanceBias +
                          bits.Read(ShortDistanceExtraBits[slot]);
      rd3 = rd2;
      rd2 = rd1;
      rd1 = rd0;
      rd0 = distance;
      lastDistance = distance;
      lastLength = ShortMatchLength;
      KIV_COPY(uint32_t(ShortMatchLength), distance);
    } else if (symbol >= uint32_t(SymbolRepeatDistanceFirst)) {
      uint32_t distance;
      switch (symbol - SymbolRepeatDistanceFirst) {
        case 0:
          distance = rd0;
          break;
        case 1:
          distance = rd1;
          rd1 = rd0;
          break;
        case 2:
          distance = rd2;
          rd2 = rd1;
          rd1 = rd0;
          break;
        default:
          distance = rd3;
          rd3 = rd2;
          rd2 = rd1;
          rd1 = rd0;
          break;
      }
      rd0 = distance;
      uint32_t slot = DecodeFast(repeatLengthTable, bits);
      uint32_t length = LengthBase[slot] + RepeatLengthBias;
      if (uint32_t extra = LengthExtraBits[slot]) length += bits.Read(extra);
      lastDistance = distance;
      lastLength = length;
      KIV_COPY(length, distance);
    } else if (symbol == uint32_t(SymbolRepeatLastMatch)) {
      if (lastLength != 0) KIV_COPY(lastLength, lastDistance);
    } else {
      KIV_SAVE_STATE();
      bool go = symbol == uint32_t(SymbolEndOfBlock) ? HandleBlockEnd() : ReadFilterRecord();
      return go ? Step::Continue : Step::Stop;
    }
    if (int32_t(bits.Position(in) >> 3) > limit) break;
    if (flushed != op && ((flushed - op) & WindowMask) < FlushMargin) break;
  }
  KIV_SAVE_STATE();
  return Step::Continue;
#undef KIV_COPY
#undef KIV_SAVE_STATE
}

LzDecoder::Step LzDecoder::DecodePpmStep() {
  int c = DecodePpmByte();
  if (c < 0) return Step::Stop;
  if (c != ppmCommandByte) {
    window[outPos] = uint8_t(c);
    outPos = (outPos + 1) & WindowMask;
    return Step::Continue;
  }
  int command = DecodePpmByte();
  switch (command) {
    case PpmEscapeNewTables:
      return ReadTableBlock() ? Step::Continue : Step::Stop;
    case PpmEscapeEndOfFile:
    case -1:
      return Step::Stop;
    case PpmEscapeFilter:
      return ReadFilterRecordPpm() ? Step::Continue : Step::Stop;
    case PpmEscapeMatch: {
      int b[4];
      for (int& v : b) {
        v = DecodePpmByte();
        if (v < 0) return Step::Stop;
      }
      uint32_t distance = ((uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2])) +
                          PpmMatchDistanceBias;
      uint32_t length = uint32_t(b[3]) + PpmMatchLengthBias;
      if (!MakeRoomForCopy(length)) return Step::Return;
      CopyMatch(length, distance);
      return Step::Continue;
    }
    case PpmEscapeRun: {
      int b = DecodePpmByte();
      if (b < 0) return Step::Stop;
      uint32_t length = uint32_t(b) + PpmRunLengthBias;
      if (!MakeRoomForCopy(length)) return Step::Return;
      CopyMatch(length, 1);
      return Step::Continue;
    }
    default:
      window[outPos] = uint8_t(ppmCommandByte);
      outPos = (outPos + 1) & WindowMask;
      return Step::Continue;
  }
}

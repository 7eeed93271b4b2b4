// Bitstream constants of the LZ/PPM compressed data format (unpack versions 29 and 36).
// Shared by the decoder and the encoder; both sides must agree on every value here.
// All bit fields are written and read most significant bit first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace LzFormat {

// ---- Unpack versions ------------------------------------------------------------------------
constexpr int UnpackVersionA = 29;
constexpr int UnpackVersionB = 36;

// ---- Window ---------------------------------------------------------------------------------
constexpr uint32_t WindowSize = 0x400000;           // 4 MB sliding window
constexpr uint32_t WindowMask = WindowSize - 1;     // positions wrap with this mask
// The main loop flushes when fewer than this many window bytes are free.
constexpr uint32_t FlushMargin = 260;
// Longest single copies the format can express: an LZ match is at most 224 + 31 + 3 bytes plus
// 2 for a long distance; an escape-4 copy in PPM mode 255 + 32 bytes. The decoder checks its
// margin only between steps, so a writer must never emit a copy that reaches the unflushed data
// (a copy at least as long as the free part of the window at that check).
constexpr uint32_t MaxLzMatchLength = 260;
constexpr uint32_t MaxPpmMatchLength = 287;
// Copies this long or shorter never reach the unflushed data: the free part of the window is
// at least FlushMargin bytes whenever a step starts.
constexpr uint32_t SafeCopyLength = FlushMargin - 1;

// ---- Input buffer ---------------------------------------------------------------------------
constexpr int InputBufferSize = 0x8000;  // 32768 bytes of packed input
constexpr int InputSafetyMargin = 30;    // refill once position passes inputEnd - 30
constexpr int InputMoveThreshold = 0x4000;
constexpr int InputReadAlign = 16;       // refills ask for a multiple of 16 bytes

// ---- Alphabets ------------------------------------------------------------------------------
constexpr int LiteralSymbols = 299;      // literals, commands, matches
constexpr int DistanceSymbols = 60;      // distance slots
constexpr int LowDistanceSymbols = 17;   // low 4 bits of long distances (16 = repeat 16 times)
constexpr int RepeatLengthSymbols = 28;  // length slots of repeated-distance matches
constexpr int CodeLengthSymbols = 20;    // code for the table-block code lengths
constexpr int TableLengthsTotal =
    LiteralSymbols + DistanceSymbols + LowDistanceSymbols + RepeatLengthSymbols;  // 404
constexpr int MaxCodeLength = 15;

// Offsets of each table's lengths inside the 404 lengths of a table block.
constexpr int LiteralLengthsOffset = 0;
constexpr int DistanceLengthsOffset = LiteralLengthsOffset + LiteralSymbols;          // 299
constexpr int LowDistanceLengthsOffset = DistanceLengthsOffset + DistanceSymbols;     // 359
constexpr int RepeatLengthLengthsOffset = LowDistanceLengthsOffset + LowDistanceSymbols;  // 376

// ---- Literal table symbols ------------------------------------------------------------------
constexpr int SymbolEndOfBlock = 256;
constexpr int SymbolFilter = 257;
constexpr int SymbolRepeatLastMatch = 258;
constexpr int SymbolRepeatDistanceFirst = 259;  // 259..262: recentDistances[0..3]
constexpr int RepeatDistanceCount = 4;
constexpr int SymbolShortMatchFirst = 263;      // 263..270: short matches of length 2
constexpr int ShortMatchCount = 8;
constexpr int SymbolMatchFirst = 271;           // 271..298: length slot = symbol - 271
constexpr int LengthSlotCount = 28;

// ---- Length slots (matches: length = base + 3 + extra; repeats: base + 2 + extra) ----------
constexpr uint8_t LengthBase[LengthSlotCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,
                                                 12, 14, 16, 20, 24, 28, 32, 40, 48,  56,
                                                 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthExtraBits[LengthSlotCount] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                      1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                      4, 4, 4, 4, 5, 5, 5, 5};
constexpr int MatchLengthBias = 3;   // added to LengthBase for symbols 271..298
constexpr int RepeatLengthBias = 2;  // added to LengthBase for repeated distances
constexpr int ShortMatchLength = 2;

// Long distances get longer matches: +1 at or above the first, +1 more at or above the second.
constexpr uint32_t LongDistanceBonus1 = 0x2000;
constexpr uint32_t LongDistanceBonus2 = 0x40000;

// ---- Distance slots (distance = base + 1 + extra) ------------------------------------------
constexpr uint32_t DistanceBase[DistanceSymbols] = {
    0x0,      0x1,      0x2,      0x3,      0x4,      0x6,      0x8,      0xC,
    0x10,     0x18,     0x20,     0x30,     0x40,     0x60,     0x80,     0xC0,
    0x100,    0x180,    0x200,    0x300,    0x400,    0x600,    0x800,    0xC00,
    0x1000,   0x1800,   0x2000,   0x3000,   0x4000,   0x6000,   0x8000,   0xC000,
    0x10000,  0x18000,  0x20000,  0x30000,  0x40000,  0x50000,  0x60000,  0x70000,
    0x80000,  0x90000,  0xA0000,  0xB0000,  0xC0000,  0xD0000,  0xE0000,  0xF0000,
    0x100000, 0x140000, 0x180000, 0x1C0000, 0x200000, 0x240000, 0x280000, 0x2C0000,
    0x300000, 0x340000, 0x380000, 0x3C0000};
constexpr uint8_t DistanceExtraBits[DistanceSymbols] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
    9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
constexpr int DistanceBias = 1;
// Slots above this one with extra bits code their lowest 4 bits with the low-distance table
// (the bits above those 4 as a plain field of extra - 4 bits). Slots up to it use plain fields.
constexpr int LastPlainDistanceSlot = 9;
constexpr int LowDistanceBits = 4;
constexpr int LowDistanceRepeatSymbol = 16;  // reuse the saved low bits this time and 15 more
constexpr int LowDistanceRepeatCount = 15;

// ---- Short matches (symbols 263..270; distance = base + 1 + extra, length 2) ----------------
constexpr uint8_t ShortDistanceBase[ShortMatchCount] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortDistanceExtraBits[ShortMatchCount] = {2, 2, 3, 4, 5, 6, 6, 6};

// ---- Table block ----------------------------------------------------------------------------
// A table block starts byte-aligned. Its first 16 peeked bits:
constexpr uint32_t TableBlockPpmFlag = 0x8000;        // bit 15: a PPM block follows instead
constexpr uint32_t TableBlockKeepLengthsFlag = 0x4000;  // bit 14: lengths are deltas (mod 16)
constexpr int TableBlockHeaderBits = 2;               // both flags are consumed (LZ block)
constexpr int CodeLengthFieldBits = 4;                // each of the 20 code-length lengths
constexpr int CodeLengthZeroRunMarker = 15;  // followed by 4 bits Z: Z = 0 -> length 15,
                                             // else Z + 2 zero lengths
constexpr int CodeLengthZeroRunBits = 4;
constexpr int CodeLengthZeroRunBias = 2;
// Symbols of codeLengthTable while reading the 404 lengths:
//   0..15 : length = (symbol + previous length) & 15
//   16    : repeat the previous length 3 + (3-bit field) times
//   17    : repeat the previous length 11 + (7-bit field) times
//   18    : 3 + (3-bit field) zero lengths
//   19    : 11 + (7-bit field) zero lengths
constexpr int CodeLengthRepeatShort = 16;
constexpr int CodeLengthRepeatLong = 17;
constexpr int CodeLengthZerosShort = 18;
constexpr int CodeLengthZerosLong = 19;
constexpr int CodeLengthShortBits = 3;
constexpr int CodeLengthShortBias = 3;
constexpr int CodeLengthLongBits = 7;
constexpr int CodeLengthLongBias = 11;

// ---- End of block (after symbol 256) --------------------------------------------------------
// Bit 1: new tables follow (only that bit is consumed, then a table block).
// Bits 0, x: end of the file's data; two bits consumed. x = 0 keeps the tables for the next
// solid file, x = 1 makes the next file start with a table block.
constexpr uint32_t BlockEndNewTablesFlag = 0x8000;
constexpr uint32_t BlockEndNewTablesNextFileFlag = 0x4000;

// ---- PPM escape codes (the byte decoded after ppmCommandByte) ------------------------------
constexpr int PpmDefaultCommandByte = 2;
constexpr int PpmEscapeNewTables = 0;  // a table block (LZ or PPM) follows
constexpr int PpmEscapeEndOfFile = 2;
constexpr int PpmEscapeFilter = 3;     // a filter record follows as decoded bytes
constexpr int PpmEscapeMatch = 4;      // B0 B1 B2 B3: distance = B0:B1:B2 + 2, length = B3 + 32
constexpr int PpmEscapeRun = 5;        // B: B + 4 copies of the last byte (distance 1)
// Any other byte after the escape (1 is the usual one) stands for the escape byte itself.
constexpr int PpmEscapeLiteral = 1;
constexpr uint32_t PpmMatchDistanceBias = 2;
constexpr uint32_t PpmMatchLengthBias = 32;
constexpr uint32_t PpmRunLengthBias = 4;

// PPM block header flags byte (its first byte, bit 7 set)
constexpr uint8_t PpmHeaderMark = 0x80;
constexpr uint8_t PpmHeaderCommandByte = 0x40;  // a byte follows: the new ppmCommandByte
constexpr uint8_t PpmHeaderNewModel = 0x20;     // a byte follows: memory size in MB minus one
constexpr uint8_t PpmHeaderOrderMask = 0x1F;    // model order - 1 (with the new-model flag)

// ---- Filter records -------------------------------------------------------------------------
// Flags byte F of a record:
constexpr uint8_t FilterFlagProgramNumber = 0x80;  // a number follows: 0 = clear all, else N + 1
constexpr uint8_t FilterFlagStartBias = 0x40;      // start number + 258
constexpr uint8_t FilterFlagLength = 0x20;         // block length follows (else the last one)
constexpr uint8_t FilterFlagRegisters = 0x10;      // 7-bit mask and register values follow
constexpr uint8_t FilterFlagUserData = 0x08;       // size and user data bytes follow
constexpr uint8_t FilterFlagBodyLengthMask = 0x07;  // body length - 1; 6 -> next byte + 7,
                                                    // 7 -> next 16-bit field
constexpr uint32_t FilterStartBias = 258;
constexpr int FilterBodyLengthByteCode = 7;    // (F & 7) + 1 == 7: one more byte, + 7
constexpr int FilterBodyLengthWordCode = 8;    // (F & 7) + 1 == 8: a 16-bit length
constexpr int FilterBodyMaxParsed = 0x8000;    // only this much of a body is parsed
constexpr uint32_t FilterMaxCodeSize = 0xFFFF;     // program code size 1..0xFFFF
constexpr uint32_t FilterMaxUserDataSize = 0xFFFF;  // user data size below 0x10000
constexpr int FilterRegisterCount = 7;         // R0..R6 can be given by a record
// Bounds on what records may keep waiting in memory; a stream beyond them is corrupt. Real
// streams have a few filters waiting at a time and a handful of programs.
constexpr size_t FilterMaxPending = 8192;          // invocations not run yet
constexpr size_t FilterMaxPrograms = 1024;         // programs defined at once
constexpr size_t FilterMaxInstructions = 1u << 18;  // prepared instructions of all programs

// Filter machine layout as seen by the records.
constexpr uint32_t FilterMemorySize = 0x40000;
constexpr uint32_t FilterMemoryMask = FilterMemorySize - 1;
constexpr uint32_t FilterGlobalAddress = 0x3C000;
constexpr uint32_t FilterGlobalAreaSize = 0x2000;
constexpr uint32_t FilterGlobalHeaderSize = 0x40;  // fixed fields, user data follows
constexpr uint32_t FilterGlobalBlockLength = 0x1C;
constexpr uint32_t FilterGlobalBlockOffset = 0x20;
constexpr uint32_t FilterGlobalWrittenLow = 0x24;
constexpr uint32_t FilterGlobalWrittenHigh = 0x28;
constexpr uint32_t FilterGlobalRunCount = 0x2C;
// Where a program leaves its result: the filtered block's length and offset in machine memory.
constexpr uint32_t FilterResultLengthAddress = FilterGlobalAddress + FilterGlobalBlockLength;
constexpr uint32_t FilterResultOffsetAddress = FilterGlobalAddress + FilterGlobalBlockOffset;
constexpr uint32_t FilterStaticDataMax = 0x2000;   // static data copied only if 1..0x1FFF

// Numbers in filter records and programs (ReadFilterNumber): the top two bits of a 16-bit peek
//   00 : 4-bit value (bits 13..10), 6 bits in all
//   01 : bits 13..10 zero -> 0xFFFFFF00 | bits 9..2, 14 bits; else bits 13..6, 10 bits
//   10 : 16-bit value, 18 bits in all
//   11 : 32-bit value (high half first), 34 bits in all

}  // namespace LzFormat

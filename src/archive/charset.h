// Character sets of archived names: OEM, system (ANSI) code page, UTF-8 and UTF-16, the lead-byte
// table of double-byte code pages, and small wide-string helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

struct LeadByteTableType {
  bool lead[256];
  bool doubleByteMode;
};
extern LeadByteTableType LeadByteTable;

void BuildLeadByteTable();

bool NarrowFromWide(const WChar* wide, char* out, size_t outSize);
bool WideFromNarrow(const char* narrow, WChar* out, size_t outChars);
void WideFromUtf8(const char* utf8, WChar* out, size_t capacity);
// UTF-8 form of a wide string (for writing archives); false when it does not fit.
bool Utf8FromWide(const WChar* wide, char* out, size_t outSize);
void Le16BytesFromWide(const WChar* wide, uint8_t* out, size_t count);
void WideFromLe16Bytes(const uint8_t* bytes, WChar* out, size_t count);
// OEM <-> system code page, also in place.
void OemToAnsi(const char* oem, char* out, size_t outSize);
void AnsiToOem(const char* ansi, char* out, size_t outSize);

const char* AdvanceChar(const char* p);
const char* FindCharDbcs(const char* text, char c);
const char* FindLastCharDbcs(const char* text, char c);

size_t WideLength(const WChar* s);
void WideCopy(WChar* dst, const WChar* src);
void WideCopyBounded(WChar* dst, const WChar* src, size_t n);
// Copies with a terminator into a buffer of dstChars characters, cutting when needed.
void WideCopyTerminated(WChar* dst, const WChar* src, size_t dstChars);
void WideAppend(WChar* dst, const WChar* src);
const WChar* WideFindChar(const WChar* s, WChar c);
const WChar* WideFindLastChar(const WChar* s, WChar c);
const WChar* WideFindAnyOf(const WChar* s, const WChar* set);
uint32_t WideParseDecimal(const WChar* s);

struct EntryHeader;
// The entry's name in its wide form: the stored Unicode name, or the narrow (OEM) one widened.
void EntryWideName(const EntryHeader& h, WChar* out /* kMaxNameChars + 1 */);

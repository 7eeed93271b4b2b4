// Path helpers: name part and extension, making archived paths safe below the destination,
// names the system does not accept, and locale-aware comparisons.
// "\" and "/" are both separators. On double-byte code pages narrow paths are walked by whole
// characters, so a trail byte is never taken for a separator or a drive colon.
#pragma once
#include <cstddef>

#include "sys/codepage.h"

constexpr size_t kMaxPath = 1024;  // path buffers: 1023 characters and the terminator

inline bool IsPathSeparator(int c) { return c == '\\' || c == '/'; }
inline bool IsDriveColon(int c) { return c == ':'; }

// After the last separator; with none, after a leading "X:", else the start.
const char* NamePart(const char* path);
char* NamePart(char* path);
const WChar* NamePartW(const WChar* path);
WChar* NamePartW(WChar* path);
// The last character (its first byte on double-byte code pages); path itself when empty.
const char* LastCharOf(const char* path);
// The folder part with its trailing separator (may be empty), cut to outSize.
void CopyPathPart(const char* path, char* out, size_t outSize);
// Cuts the name part off in place: C:\dir\file -> C:\dir, C:\file -> C:\, dir\file -> dir.
void RemoveNameComponent(char* path);
// The last "." of the name part, or null.
const char* GetExtension(const char* path);
bool HasExtension(const char* path, const char* ext);
// The wide name when it is not empty, else the narrow one, holds "*" or "?".
bool HasWildcards(const char* name, const WChar* wideName);

// Where the safe part of an archived path begins: no drive, no UNC server and share, no leading
// separators or dot runs, nothing up to the last separator-dot-dot-separator, and ".." alone
// becomes empty. With out (1024 characters, may overlap path) the safe part is copied there.
const char* MakeSafePath(const char* path, char* out = nullptr);
const WChar* MakeSafePathW(const WChar* path, WChar* out = nullptr);
// True when a safe path stays strictly below the folder it is appended to: relative, not empty,
// and its "." and ".." components never lead back to (or above) that folder. Under Windows name
// rules a component made only of dots and spaces, which the system would shorten, is refused too.
#ifdef _WIN32
constexpr bool kWindowsNameRules = true;
#else
constexpr bool kWindowsNameRules = false;
#endif
bool IsContainedPath(const char* path, bool windowsRules = kWindowsNameRules);
bool IsContainedPathW(const WChar* path, bool windowsRules = kWindowsNameRules);
// True for a name that stays in the folder it is given in: not empty, no "/" or "\" (and under
// Windows name rules no ":", which names a drive or a stream), neither "." nor "..".
bool IsPlainName(const char* name, bool windowsRules = kWindowsNameRules);
// Archived paths use "\"; the system's own separator replaces it (POSIX: "/"; Windows: no change).
void ToSystemSeparators(char* path);
void ToSystemSeparatorsW(WChar* path);

bool IsValidFileName(const char* name);
// In place: "?" and "*" (strict: also < > | " and control characters) and every ":" after the
// second character become "_".
void MakeValidFileName(char* name, bool strict);
// Every "/" becomes "\"; in place when dst is null or src. dst is cleared when src does not fit.
void ForwardToBackSlashes(char* src, char* dst = nullptr, size_t dstSize = 0);
bool IsDriveLetterPath(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else empty.
void PathRootOf(const char* path, char* out, size_t outSize);
// The number after the last ";" (narrow name first, else the wide one), 0 if none; strip cuts
// the ";" and what follows from both.
int ParseVersionSuffix(char* name, WChar* wideName, bool strip);
// The system's full path of name, or name itself when the system cannot give it.
void FullPathName(const char* name, char* out, size_t outSize);

int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);

// Double-byte walking of the system code page. (The OEM conversions live with the character
// sets of archived names.)
bool IsLeadByte(unsigned char c);
// Replaces the system's lead-byte table (null: back to the system's), for a code page chosen
// at start-up and for tests.
void SetPathLeadBytes(const bool* leadBytes256);
const char* AdvancePathChar(const char* p);

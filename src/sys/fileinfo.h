// File and folder operations by name: attributes, folder creation, moves, folder times, full
// path names, and the local time zone of file times. Names travel in pairs as in sys/file.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

// Attributes in the archive's (Windows) sense. On POSIX a file without write permission is
// read-only and a folder is a folder; the other bits are not kept.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
// A link or junction (POSIX: a symbolic link; the other bits then describe its target).
constexpr uint32_t kAttrReparsePoint = 0x400;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// The separator the system's own paths use between folders.
#ifdef _WIN32
constexpr char kSysSeparator = '\\';
#else
constexpr char kSysSeparator = '/';
#endif

// kInvalidAttributes when the name does not exist.
uint32_t SysGetFileAttributes(const char* name, const WChar* wideName);
bool SysSetFileAttributes(const char* name, const WChar* wideName, uint32_t attributes);
// 0 created, 2 a folder of the path is missing, 1 any other failure.
int SysCreateDirectory(const char* name, const WChar* wideName);
// Renames a file (narrow names); fails when the target exists.
bool SysMoveFile(const char* from, const char* to);
// Renames a file over the target, replacing it in one step where the system can.
bool SysReplaceFile(const char* from, const char* to);
// Sets the times of a file or folder opened by its narrow name; null leaves that time alone.
// Times are 100 ns units since 1601-01-01 UTC.
bool SysSetPathTimes(const char* name, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite);
// The absolute form of name; false when the system cannot give it or it does not fit.
bool SysFullPathName(const char* name, char* out, size_t outSize);
// The current time as a file time (100 ns units since 1601-01-01 UTC).
uint64_t SysNowFileTime();
// File times between UTC and the local time zone.
bool SysUtcToLocalFileTime(uint64_t utc, uint64_t* local);
bool SysLocalToUtcFileTime(uint64_t local, uint64_t* utc);

// File handles of the platform. Names travel in pairs: a narrow name in the system code page and
// an optional wide name; the wide one is used when given (and the system has wide calls).
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

using SysHandle = intptr_t;
constexpr SysHandle kInvalidHandle = -1;

enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

// Opens an existing file for reading (and writing); shared lets others write too.
SysHandle SysOpenFile(const char* name, const WChar* wideName, bool forWrite, bool shared);
// Creates the file, or truncates an existing one; read and write access, others may read.
SysHandle SysCreateFile(const char* name, const WChar* wideName);
// Creates the file only when it does not exist yet (never follows or truncates anything).
SysHandle SysCreateNewFile(const char* name, const WChar* wideName);
bool SysCloseFile(SysHandle handle);
// Bytes read (0 at the end) or -1.
int64_t SysReadFile(SysHandle handle, void* buffer, size_t count);
// Writes the whole block; false on failure, with *written telling what got written before it.
bool SysWriteFile(SysHandle handle, const void* data, size_t count, size_t* written);
bool SysSeekFile(SysHandle handle, int64_t offset, SeekOrigin origin);
int64_t SysTellFile(SysHandle handle);  // -1 on failure
bool SysSetEndOfFile(SysHandle handle);
// Reserves disk space for size bytes where the system can do so without changing the file's
// visible size (its end stays where it is); false when it cannot.
bool SysReserveFileSpace(SysHandle handle, int64_t size);
bool SysIsStreamDevice(SysHandle handle);
bool SysDeleteFile(const char* name, const WChar* wideName);
// Marks a file this process writes as in use until every handle to it from here is closed,
// however the process ends; SysKeepInUse returns a second handle that holds the mark past the
// first one's close (kInvalidHandle where holding it would block the file's rename).
bool SysMarkInUse(SysHandle handle);
SysHandle SysKeepInUse(SysHandle handle);
// Deletes a regular file of this user that no running process marks as in use; links and
// anything else stay. False when nothing was deleted (and where the system cannot tell).
bool SysDeleteIfUnused(const char* name);
// Writes what the system still holds for the file through to the disk.
bool SysFlushFile(SysHandle handle);
// Times as 100 ns units since 1601-01-01 UTC; null leaves that time alone.
bool SysSetFileTimes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                     const uint64_t* lastWrite);
// The times as above and the attributes (sys/fileinfo.h) of an open file in one request; false
// when the system refused, and then nothing may have been set.
bool SysSetFileTimesAndAttributes(SysHandle handle, const uint64_t* creation, const uint64_t* lastAccess,
                                  const uint64_t* lastWrite, uint32_t attributes);
// Standard streams for the console tool.
SysHandle SysStdout();
SysHandle SysStderr();
SysHandle SysStdin();

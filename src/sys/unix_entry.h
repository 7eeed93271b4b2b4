// What Unix keeps beside a file's data: its kind (file, folder, symbolic link, special file) and
// its permission bits. On Windows there is nothing of this: the queries report plain files and
// folders without modes, and the setters do nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/file.h"

// The kind and permission bits in their Unix values (the form archives made on Unix store).
constexpr uint32_t kUnixKindMask = 0170000;
constexpr uint32_t kUnixKindFolder = 0040000;
constexpr uint32_t kUnixKindFile = 0100000;
constexpr uint32_t kUnixKindLink = 0120000;
constexpr uint32_t kUnixSpecialBits = 07000;  // setuid, setgid, sticky
constexpr uint32_t kUnixPermissionBits = 0777;

struct SysUnixEntry {
  uint32_t mode = 0;        // of the name itself (a link is a link); 0: no Unix modes here
  uint32_t targetMode = 0;  // of what a link leads to (0: dangling); the entry's own mode otherwise
  uint64_t device = 0, inode = 0;  // identity of what the name leads to (for loop detection)
};

// true on systems with Unix modes and links.
bool SysHasUnixModes();
// The entry's kind and mode; false (with the system's error kept) when the name does not exist.
bool SysGetUnixEntry(const char* path, SysUnixEntry* entry);
// The text of a symbolic link; -1 on failure, else its length (cut to outSize - 1).
int SysReadLinkText(const char* path, char* out, size_t outSize);
// Sets the permission bits (and, when given, the setuid/setgid/sticky bits) of a file or folder.
bool SysSetUnixMode(const char* path, uint32_t mode);
// The same for an open file: what the handle holds, whatever its name now leads to.
bool SysSetHandleUnixMode(SysHandle handle, uint32_t mode);
// Creates the symbolic link `relative` (separated by "/") below the folder `root`, whose folders
// must all be real folders: the walk never follows a link. An existing name is replaced only when
// `replace` and it is not a folder. 0 on success, else the system's error value.
int SysCreateLinkBelow(const char* root, const char* relative, const char* target, bool replace);
// true for the system's error values that mean "the name exists".
bool SysIsExistsError(int error);

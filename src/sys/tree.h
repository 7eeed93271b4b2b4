// Folders as wholes: the system's temporary folder, the current folder, a private folder created
// exclusively, and the removal of a folder tree that never follows links out of it.
#pragma once
#include <cstddef>

#include "sys/codepage.h"

// The system's folder for temporary files (without a trailing separator guarantee).
bool SysTempFolder(char* out, size_t outSize);
bool SysGetCurrentFolder(char* out, size_t outSize);
bool SysSetCurrentFolder(const char* name);

// Creates a new folder that only the current user can open, read and write (where the system
// has such rights). Never succeeds on an existing name, whatever it is (folder, file, link).
enum SysCreateResult { SysCreated = 0, SysNameExists = 1, SysCreateFailed = 2 };
SysCreateResult SysCreatePrivateFolder(const char* name, const WChar* wideName);

// Removes a file, or a folder with everything in it. A link or junction met anywhere (also the
// name itself) is removed as a link; what it points to is never entered. Read-only and similar
// attributes of the removed entries are cleared first. True when nothing is left.
bool SysRemoveTree(const char* name, const WChar* wideName);

// Marks a file for deletion when the system restarts (Windows NT family); false elsewhere.
bool SysDeleteAtRestart(const char* name);

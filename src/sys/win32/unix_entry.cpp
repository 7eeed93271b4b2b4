/*
 * Unix modes and links on Windows. Modes are reported absent, and setting one succeeds without
 * doing anything. An entry is only checked for existence, and creating a link returns not
 * supported.
 */
#include "sys/unix_entry.h"

#include <windows.h>

bool SysHasUnixModes() { return false; }

bool SysGetUnixEntry(const char* path, SysUnixEntry* entry) {
  *entry = SysUnixEntry();
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int SysReadLinkText(const char*, char*, size_t) { return -1; }

bool SysSetUnixMode(const char*, uint32_t) { return true; }
bool SysSetHandleUnixMode(SysHandle, uint32_t) { return true; }

bool SysIsExistsError(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

int SysCreateLinkBelow(const char*, const char*, const char*, bool) { return ERROR_NOT_SUPPORTED; }

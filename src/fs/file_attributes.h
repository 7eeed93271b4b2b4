// Attributes, existence and deletion of files by name.
#pragma once
#include <cstdint>

#include "sys/codepage.h"
#include "sys/fileinfo.h"

bool FileExists(const char* name, const WChar* wideName);
// The attributes, or kInvalidAttributes.
uint32_t GetFileAttr(const char* name, const WChar* wideName);
inline bool IsDirectoryAttr(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
bool SetFileAttr(const char* name, const WChar* wideName, uint32_t attributes);
inline bool ClearAttributes(const char* name, const WChar* wideName) {
  return SetFileAttr(name, wideName, 0);
}
bool DeleteFileByName(const char* name, const WChar* wideName);
// Renames with the narrow names; fails when the new name exists.
bool RenameFileByName(const char* from, const char* to);

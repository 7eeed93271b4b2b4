/*
 * Thin wrappers that hand each operation on a file by name to the matching system call; a file
 * exists when the attributes call answers anything but kInvalidAttributes.
 */
#include "fs/file_attributes.h"

#include "sys/file.h"

bool FileExists(const char* name, const WChar* wideName) {
  return SysGetFileAttributes(name, wideName) != kInvalidAttributes;
}

uint32_t GetFileAttr(const char* name, const WChar* wideName) {
  return SysGetFileAttributes(name, wideName);
}

bool SetFileAttr(const char* name, const WChar* wideName, uint32_t attributes) {
  return SysSetFileAttributes(name, wideName, attributes);
}

bool DeleteFileByName(const char* name, const WChar* wideName) {
  return SysDeleteFile(name, wideName);
}

bool RenameFileByName(const char* from, const char* to) { return SysMoveFile(from, to); }

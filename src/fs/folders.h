// Creating folders and folder chains, and setting folder times.
#pragma once
#include <cstdint>

#include "fs/time_record.h"
#include "sys/codepage.h"

struct SysWalk;

// 0 created (the attributes are then set), 2 a folder of the path is missing, 1 other failure.
int CreateFolder(const char* name, const WChar* wideName, uint32_t attributes);
// Creates every folder along the path (at each system separator), ignoring failures; unless
// skipLastComponent, the whole path too when it does not end with a separator.
void CreateFolderChain(const char* name, const WChar* wideName, bool skipLastComponent);
// Applies the times that are given and set; a read-only folder is made writable meanwhile.
void SetDirectoryTimes(const char* name, const TimeRecord* modification,
                       const TimeRecord* creation, const TimeRecord* access);
// The same for the leaf of a walk (sys/walk.h): the folder itself, never what a link names.
void SetDirectoryTimes(SysWalk* walk, const TimeRecord* modification, const TimeRecord* creation,
                       const TimeRecord* access);

// Security descriptors and alternate data streams of files, where the system has them (the
// Windows NT family). Elsewhere every call reports that there is nothing to do.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"

// True on systems that keep security descriptors and named streams with files.
bool SysHasSecurityAndStreams();

// Enables the privileges that restoring descriptors needs (system list, restore). Returns true
// when the system-list privilege was really granted.
bool SysEnableSecurityPrivileges();

// Sets owner, group and discretionary list (and the system list when withSystemList) of a file
// or folder from a self-relative descriptor.
bool SysSetFileSecurity(const char* name, const WChar* wideName, const void* descriptor, size_t size,
                        bool withSystemList);

// Reads owner, group and discretionary list as a self-relative descriptor. Returns the size the
// descriptor needs (copied when it fits outSize), or 0 when it cannot be read.
size_t SysGetFileSecurity(const char* name, const WChar* wideName, void* out, size_t outSize);

// Calls visit for every named data stream of a file (not for its unnamed main stream). The name
// is given as the system reports it, ":name:$DATA". False when the streams cannot be listed.
using SysStreamVisitor = void (*)(void* context, const WChar* streamName, uint64_t size);
bool SysListStreams(const char* name, const WChar* wideName, SysStreamVisitor visit, void* context);

#include "sys/security.h"

// POSIX file systems keep neither Windows security descriptors nor named data streams: the
// archive's "ACL" and "STM" blocks are passed over here.
bool SysHasSecurityAndStreams() { return false; }
bool SysEnableSecurityPrivileges() { return false; }
bool SysSetFileSecurity(const char*, const WChar*, const void*, size_t, bool) { return false; }
size_t SysGetFileSecurity(const char*, const WChar*, void*, size_t) { return 0; }
bool SysListStreams(const char*, const WChar*, SysStreamVisitor, void*) { return false; }

// Walking below a folder the user chose without passing through links. Every folder under the
// root is opened on its own, and a symbolic link, junction or other reparse point on the way is
// refused, so that a link placed in the destination (before or during the run) cannot lead a
// file, a folder, a time or an attribute to somewhere else. The last component (the leaf) is
// then created, examined, changed or deleted through the walk, never by following a link.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"
#include "sys/file.h"

struct SysWalk;
// The folders closed walks keep held for the next walk to pass through (where opening them again
// costs; Windows). Each run of walks has its own (RunContext::Walks); a null chain holds nothing.
struct SysWalkChain;
SysWalkChain* SysWalkChainNew();  // null when out of memory
void SysWalkChainFree(SysWalkChain* chain);

enum SysWalkResult {
  SysWalkOk = 0,
  SysWalkFailed = 1,   // a folder could not be opened or created
  SysWalkMissing = 2,  // a folder of the path does not exist (and create was not asked)
  SysWalkLink = 3,     // a folder of the path is a link or reparse point: refused
};

// Opens the folder that holds the last component of relative, walking from root (the trusted
// folder, taken as it stands) one component at a time. relative uses the system separator and
// must not hold "." or ".." components; create makes missing folders. The wide names are used
// when given. Null on failure, with the reason in *result.
SysWalk* SysWalkOpen(SysWalkChain* chain, const char* root, const WChar* wideRoot, const char* relative,
                     const WChar* wideRelative, bool create, SysWalkResult* result);
// Closing a walk may keep its folders held in the chain it was opened with;
// SysWalkReleaseHeld lets them go, and is called when a run of walks ends, before anything else
// may want to rename or remove those folders.
void SysWalkClose(SysWalk* walk);
void SysWalkReleaseHeld(SysWalkChain* chain);
// The leaf's attributes (sys/fileinfo.h) as it stands: a link reads as a plain file, never as
// what it points to. kInvalidAttributes when nothing has the name.
uint32_t SysWalkLeafAttributes(SysWalk* walk);
// Creates the leaf as a new file (fails when anything has the name); read and write access. Where
// files have Unix modes it is made with unixMode (less the umask): an output that will be
// private is never readable by others while it is written.
SysHandle SysWalkCreateFile(SysWalk* walk, uint32_t unixMode = 0666);
// Creates the leaf as a folder: 0 created, 1 failed (also when something has the name).
int SysWalkCreateFolder(SysWalk* walk);
// Deletes the leaf when it is a file or a link (a link itself, not what it points to).
bool SysWalkDeleteLeaf(SysWalk* walk);
// Sets the attributes of the leaf, a file or a folder; a link is left alone (false).
bool SysWalkSetLeafAttributes(SysWalk* walk, uint32_t attributes);
// Sets the times of the leaf, a file or a folder; a link is left alone (false). Times as in
// sys/file.h; null leaves that time alone.
bool SysWalkSetLeafTimes(SysWalk* walk, const uint64_t* creation, const uint64_t* lastAccess,
                         const uint64_t* lastWrite);
// Sets the Unix permission bits (and the setuid/setgid/sticky bits given) of the leaf, a file or
// a folder; a link is left alone (false). True where there are no Unix modes.
bool SysWalkSetLeafUnixMode(SysWalk* walk, uint32_t mode);

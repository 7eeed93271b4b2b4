// Extra data that service blocks carry for the entry just extracted: "ACL", a security
// descriptor, and "STM", a named data stream. Both exist only on systems that keep them with
// files; elsewhere the blocks are passed over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/extract_options.h"
#include "sys/codepage.h"

class ArchiveReader;

// Applies the service block just read to the output at path: "ACL" when the options restore
// security, "STM" always, any other name (compared exactly) nothing.
void ApplyServiceBlock(ExtractOptions& options, ArchiveReader& archive, const char* path,
                       const WChar* widePath);
void RestoreSecurity(ArchiveReader& archive, const char* path, const WChar* widePath);
void RestoreStream(ArchiveReader& archive, const char* path, const WChar* widePath);
// Enables the privileges for descriptors once per process (later calls only answer); true when
// the system list may be set too.
bool EnableSecurityPrivileges();

// Builds host + stream name into out (outChars wide characters): a one-letter host becomes ".\"
// and the letter, so that it is not read as a drive. The name (nameBytes bytes of little-endian
// 16-bit characters, as stored) must be ":" and a name without "\", "/", ":" or NUL, optionally
// followed by the type ":$DATA"; trailing NULs are ignored.
enum StreamPathResult { StreamPathOk, StreamPathTooLong, StreamNameInvalid };
StreamPathResult BuildStreamPath(const WChar* host, const uint8_t* name, size_t nameBytes, WChar* out,
                                 size_t outChars);

// True when a self-relative security descriptor of size bytes is whole: the self-relative flag is
// set, and its owner, group and the lists it says are present lie inside the buffer.
bool IsWholeSecurityDescriptor(const uint8_t* descriptor, size_t size);

// The archive layer's use of the cipher: data and headers are decrypted (and, by the writer,
// encrypted) in place with a key derived from the password and a salt.
#pragma once
#include <cstddef>
#include <cstdint>

class ArchiveReader;
class CipherContext;
class RawHeader;

CipherContext* NewCipher();
void FreeCipher(CipherContext* cipher);
// Prepares the key for unpack version (29 or 36; below 29 leaves data as it is) and salt (8 bytes
// or null). encrypt selects the writer's direction.
bool CipherPrepare(CipherContext* cipher, const char* password, const uint8_t* salt, int version,
                   bool encrypt);
// Decrypts (or encrypts) whole 16-byte blocks in place, continuing the chain.
void CipherApply(CipherContext* cipher, uint8_t* data, size_t size);

// Asks for the password when none is known yet (a cancel ends the run) and prepares the reader's
// header cipher for the salt just read; attaches it to the raw header. False: no header follows.
bool PrepareHeaderCipher(ArchiveReader* reader, RawHeader& raw);

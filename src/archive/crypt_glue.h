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
// Prepares the key for data of the given unpack version: 36 and later derive without the old
// in-place quirk, below 29 is the legacy scheme (left as it is). salt: 8 bytes or null.
void CipherPrepare(CipherContext* cipher, const char* password, const uint8_t* salt, int version);
// Whole 16-byte blocks in place, continuing the chain.
void CipherDecrypt(CipherContext* cipher, uint8_t* data, size_t size);
void CipherEncrypt(CipherContext* cipher, uint8_t* data, size_t size);

// Asks for the password when none is known yet (a cancel ends the run) and prepares the reader's
// header cipher for the salt just read; attaches it to the raw header.
bool PrepareHeaderCipher(ArchiveReader* reader, RawHeader& raw);

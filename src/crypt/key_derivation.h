// Derivation of the AES-128 key and IV from a password and an optional 8-byte salt: 0x40000 rounds
// of SHA-1 over the password's UTF-16LE bytes, the salt and a 3-byte round counter.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest derivation input: 127 wide characters of password plus the salt.
constexpr size_t kMaxDerivationInput = 127 * 2 + 8;

// Builds the hashed input P from a narrow (system code page) password of at most 127 bytes and
// the salt (8 bytes or null). Returns its length L.
size_t BuildDerivationInput(const char* password, const uint8_t* salt, uint8_t out[kMaxDerivationInput]);

// Runs the rounds over P. With quirkFree false, the hashing works in place on P, which changes P
// (and so the key) when L is 65 or more; with quirkFree true P stays as it is.
void DeriveKeyAndIv(uint8_t* input, size_t length, bool quirkFree, uint8_t key[16], uint8_t iv[16]);

// How many derivations this process has run (the cache keeps repeats from costing another).
uint32_t KeyDerivationCount();

/*
 * Ties the password derivation, the process-wide key cache and the AES-128 CBC routines into one
 * context. PrepareKey finds or derives a key and IV, SetKey turns them into both round-key
 * schedules and resets the chain, and the in-place calls then run CBC over whole blocks, with the
 * chain carried from call to call. Every key-bearing member is zeroed on construction and wiped by
 * Wipe and the destructor.
 */
#include "crypt/cipher.h"

#include <cstring>

#include "crypt/derived_key_cache.h"
#include "crypt/key_derivation.h"
#include "sys/secure_wipe.h"

CipherContext::CipherContext() {
  memset(chain, 0, sizeof(chain));
  memset(&roundKeys, 0, sizeof(roundKeys));
  memset(&encryptKeys, 0, sizeof(encryptKeys));
  memset(derivedKey, 0, sizeof(derivedKey));
  memset(derivedIv, 0, sizeof(derivedIv));
}

CipherContext::~CipherContext() { Wipe(); }

void CipherContext::Wipe() {
  SecureWipe(chain, sizeof(chain));
  SecureWipe(&roundKeys, sizeof(roundKeys));
  SecureWipe(&encryptKeys, sizeof(encryptKeys));
  SecureWipe(derivedKey, sizeof(derivedKey));
  SecureWipe(derivedIv, sizeof(derivedIv));
}

void CipherContext::PrepareKey(const char* password, const uint8_t* salt, bool quirkFree, bool legacy) {
  if (password == nullptr || password[0] == 0 || legacy) return;
  uint8_t key[16], iv[16];
  if (!DerivedKeyCache::Lookup(password, salt, quirkFree, key, iv)) {
    uint8_t input[kMaxDerivationInput];
    const size_t length = BuildDerivationInput(password, salt, input);
    DeriveKeyAndIv(input, length, quirkFree, key, iv);
    SecureWipe(input, sizeof(input));
    DerivedKeyCache::Store(password, salt, quirkFree, key, iv);
  }
  SetKey(key, iv);
  SecureWipe(key, sizeof(key));
  SecureWipe(iv, sizeof(iv));
}

void CipherContext::SetKey(const uint8_t key[16], const uint8_t iv[16]) {
  memcpy(derivedKey, key, 16);
  memcpy(derivedIv, iv, 16);
  // The decryption schedule is built from the encryption one, so this order is required; the chain
  // restarts at the IV, so the next call begins a new stream.
  AesExpandEncryptKey(key, encryptKeys);
  AesMakeDecryptKeys(encryptKeys, roundKeys);
  memcpy(chain, iv, 16);
}

size_t CipherContext::DecryptInPlace(void* buffer, size_t length) {
  // For example 100 bytes give 6 blocks and 96 is returned, leaving the last 4 bytes as they were.
  const size_t blocks = length / 16;
  if (blocks > 0) AesCbcDecrypt(roundKeys, chain, static_cast<uint8_t*>(buffer), blocks);
  return blocks * 16;
}

size_t CipherContext::EncryptInPlace(void* buffer, size_t length) {
  const size_t blocks = length / 16;
  if (blocks > 0) AesCbcEncrypt(encryptKeys, chain, static_cast<uint8_t*>(buffer), blocks);
  return blocks * 16;
}

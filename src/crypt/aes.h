// AES-128 block cipher and its CBC mode. Round keys are kept as 11 blocks of 16 bytes in the
// cipher's own byte order; the decryption schedule is the one of the equivalent inverse cipher
// (reversed, with InvMixColumns applied to rounds 1 to 9), the form both the table code and the
// x86 AES instructions use.
#pragma once
#include <cstddef>
#include <cstdint>

struct AesRoundKeys {
  uint8_t rk[11][16];
};

void AesExpandEncryptKey(const uint8_t key[16], AesRoundKeys& out);
// Decryption schedule from an encryption schedule.
void AesMakeDecryptKeys(const AesRoundKeys& encrypt, AesRoundKeys& out);

// CBC over `blocks` whole blocks, in place; `chain` holds the IV on entry and the last ciphertext
// block on return. Both pick the x86 AES instructions when the CPU has them.
void AesCbcDecrypt(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);
void AesCbcEncrypt(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);

// The two implementations behind them, for tests and benchmarks.
void AesCbcDecryptPortable(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);
void AesCbcEncryptPortable(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);
void AesCbcDecryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);
void AesCbcEncryptAesNi(const AesRoundKeys& keys, uint8_t chain[16], uint8_t* data, size_t blocks);

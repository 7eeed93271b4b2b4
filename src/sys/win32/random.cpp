/*
 * Fills a buffer with random bytes from the system's cryptographic provider.
 */
#include "sys/random.h"

#include <windows.h>
#include <wincrypt.h>

// CryptoAPI's generator (advapi32, which the module links for the registry anyway).
bool SystemRandom(void* buf, size_t n) {
  HCRYPTPROV provider = 0;
  // A verify-only context needs no stored key container, and silent mode keeps the call from
  // showing any dialog.
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  BYTE* p = static_cast<BYTE*>(buf);
  bool ok = true;
  while (n > 0 && ok) {
    // Requests go in chunks of at most 0x10000000 bytes, so each length fits the DWORD the call
    // takes.
    const DWORD chunk = n > 0x10000000u ? 0x10000000u : DWORD(n);
    ok = CryptGenRandom(provider, chunk, p) != FALSE;
    p += chunk;
    n -= chunk;
  }
  CryptReleaseContext(provider, 0);
  return ok;
}

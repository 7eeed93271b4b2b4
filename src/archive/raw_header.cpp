/*
 * Appends the bytes of a block header to the buffer, decrypting them when a cipher is set.
 */
#include "archive/raw_header.h"

#include "archive/disk_file.h"
#include "archive/crypt_glue.h"

size_t RawHeader::Take(size_t n) {
  if (!cipher) {
    buffer.Reserve(physical + n);
    int got = file->Read(buffer.data() + physical, n);
    if (got <= 0) return 0;
    physical += size_t(got);
    buffer.Resize(physical);
    logical += size_t(got);
    return size_t(got);
  }
  // Encrypted headers: decrypt whole 16-byte blocks, continuing the chain of the earlier ones.
  size_t available = physical - logical;
  if (n > available) {
    // Example: with 9 decrypted bytes to spare and n = 13, (13 - 9 + 15) & ~15 = 16 bytes are
    // read, leaving 12 to spare.
    size_t missing = (n - available + 15) & ~size_t(15);
    buffer.Reserve(physical + missing);
    int got = file->Read(buffer.data() + physical, missing);
    if (got <= 0) return 0;
    size_t whole = size_t(got) & ~size_t(15);
    if (whole == 0) return 0;
    CipherDecrypt(cipher, buffer.data() + physical, whole);
    physical += whole;
    buffer.Resize(physical);
    // After a short read, only the whole blocks that arrived are handed out.
    if (n > physical - logical) n = physical - logical;
  }
  logical += n;
  return n;
}

/*
 * Connects the archive reader to CipherContext: each reader has one cipher for headers, keyed from
 * its password and header salt.
 */
#include "archive/crypt_glue.h"

#include "archive/archive_reader.h"
#include "archive/raw_header.h"
#include "base/run_context.h"
#include "crypt/cipher.h"

CipherContext* NewCipher() {
  CipherContext* c = new CipherContext;
  if (!c) EndOutOfMemory();
  return c;
}

void FreeCipher(CipherContext* cipher) { delete cipher; }

void CipherPrepare(CipherContext* cipher, const char* password, const uint8_t* salt, int version) {
  // Versions 36 and up set the first flag and versions below 29 set the second; versions 29 to 35
  // set neither.
  cipher->PrepareKey(password, salt, version >= 36, version < 29);
}

void CipherDecrypt(CipherContext* cipher, uint8_t* data, size_t size) { cipher->DecryptInPlace(data, size); }
void CipherEncrypt(CipherContext* cipher, uint8_t* data, size_t size) { cipher->EncryptInPlace(data, size); }

bool PrepareHeaderCipher(ArchiveReader* reader, RawHeader& raw) {
  // The user is asked only when no password is known yet; a refusal closes the archive and stops
  // the run.
  if (reader->password[0] == 0 && !reader->Ctx().Ui().AskPassword(PasswordForHeaders, reader->Name(), reader->password)) {
    reader->Close();
    reader->Ctx().Errors().Stop(ExitUserCancel);
    return false;
  }
  if (!reader->headerCipher) reader->headerCipher = NewCipher();
  // Only 36 or 29 is passed here, so headers never use the below-29 scheme.
  CipherPrepare(reader->headerCipher, reader->password, reader->headerSalt,
                reader->mainHeader.encryptVersion >= 36 ? 36 : 29);
  raw.SetCipher(reader->headerCipher);
  return true;
}

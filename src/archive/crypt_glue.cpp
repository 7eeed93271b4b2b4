#include "archive/crypt_glue.h"

#include "archive/archive_reader.h"
#include "archive/raw_header.h"
#include "extract/error_state.h"
#include "ui/extract_ui.h"

// The cipher is wired in when the crypt layer's context lands; until then encrypted data and
// headers are refused cleanly.
CipherContext* NewCipher() { return nullptr; }
void FreeCipher(CipherContext*) {}
bool CipherPrepare(CipherContext*, const char*, const uint8_t*, int, bool) { return false; }
void CipherApply(CipherContext*, uint8_t*, size_t) {}

bool PrepareHeaderCipher(ArchiveReader* reader, RawHeader& raw) {
  if (reader->password[0] == 0 && !Ui().AskPassword(PasswordForHeaders, reader->Name(), reader->password)) {
    reader->Close();
    Errors().Fail(ExitUserCancel);
  }
  return false;
}

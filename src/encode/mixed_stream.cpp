/*
 * Codes one file as a PPM block within a mixed stream, then feeds its bytes to the LZ history the
 * decoder's window will hold.
 */
#include "encode/mixed_stream.h"

bool EncodePpmFileInStream(LzEncoder* lz, PpmEncoder* ppm, const uint8_t* data, size_t size,
                           bool solid, const PpmBlockOptions& options, std::vector<uint8_t>* out) {
  lz->BeginFile(solid);
  if (solid) {
    lz->LeaveTables(out);
  } else {
    ppm->ResetStream();
  }
  ppm->SetOutput(out);
  ppm->SetMaxCopyLength(kLzMaxCopy);
  bool ok = ppm->EncodeFile(data, size, options);
  // Restores the default cap, so the 259-byte limit holds only for this file.
  ppm->SetMaxCopyLength(LzFormat::MaxPpmMatchLength);
  if (!ok) return false;
  lz->AddUncodedFile(data, size);
  return true;
}

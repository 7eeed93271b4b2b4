// PPM mode of the LZ decoder: the PPM decoder reads whole bytes from the main input buffer and
// keeps its model across blocks and solid files; it is created with the first PPM block.
#include <new>

#include "base/error_state.h"
#include "decode/lz_decoder.h"
#include "decode/ppm_decoder.h"

namespace {
uint8_t ReadFromLzInput(void* decoder) { return static_cast<LzDecoder*>(decoder)->ReadInputByte(); }
}  // namespace

bool LzDecoder::StartPpmBlock() {
  if (ppm == nullptr) {
    ppm = new (std::nothrow) PpmDecoder;
    if (ppm == nullptr) Errors().ReportOutOfMemory();
    ppm->SetInput(&ReadFromLzInput, this);
  }
  return ppm->BeginBlock(&ppmCommandByte);
}

int LzDecoder::DecodePpmByte() { return ppm != nullptr ? ppm->DecodeByte() : -1; }

void LzDecoder::ReleasePpm() {
  delete ppm;
  ppm = nullptr;
}

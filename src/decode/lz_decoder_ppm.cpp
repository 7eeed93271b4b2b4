// PPM mode of the LZ decoder: the PPM decoder reads whole bytes from the main input buffer and
// keeps its model across blocks and solid files; it is created with the first PPM block.
#include <new>

#include "decode/lz_decoder.h"
#include "decode/ppm_decoder.h"

bool LzDecoder::StartPpmBlock() {
  if (ppm == nullptr) {
    ppm = new (std::nothrow) PpmDecoder;
    if (ppm == nullptr) {
      outOfMemory = true;
      return false;
    }
    ppm->SetInput(&ReadInputByteOf, this);
  }
  if (ppm->BeginBlock(&ppmCommandByte)) return true;
  if (ppm->OutOfMemory()) outOfMemory = true;
  return false;
}

int LzDecoder::DecodePpmByte() { return ppm != nullptr ? ppm->DecodeByte() : -1; }

void LzDecoder::ReleasePpm() {
  delete ppm;
  ppm = nullptr;
}

// PPM mode of the LZ decoder: the seam between the LZ main loop and the PPM model.
// Until the model exists, a PPM block is refused: decoding stops cleanly at its header.
#include "decode/lz_decoder.h"

bool LzDecoder::StartPpmBlock() { return false; }

int LzDecoder::DecodePpmByte() { return -1; }

void LzDecoder::ReleasePpm() { ppm = nullptr; }

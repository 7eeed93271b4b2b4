#include "pack/packer.h"

#include <cstring>

#include "crypt/cipher.h"
#include "encode/lz_encoder.h"
#include "sys/random.h"

struct Packer::State {
  LzEncoder lz;
  bool lzReady = false;
  CipherContext cipher;
};

Packer::Packer(const PackOptions& packOptions) : options(packOptions), state(new State) {}
Packer::~Packer() = default;

bool Packer::Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out) {
  out->bytes.clear();
  out->solid = false;
  out->hasSalt = false;
  out->unpackVersion = 29;
  if (options.level == 0) {
    out->method = 0x30;
    out->bytes.assign(data, data + size);
  } else {
    if (!state->lzReady) {
      if (!state->lz.Init(options.level)) return false;
      state->lzReady = true;
    }
    bool solid = options.solid && continuing;
    state->lz.BeginFile(solid);
    if (!state->lz.EncodeFile(data, size, &out->bytes)) return false;
    out->method = state->lz.Method();
    out->unpackVersion = uint8_t(LzEncoder::UnpackVersion);
    out->solid = solid;
    // Data that does not shrink is stored instead (outside a solid stream, whose state the
    // next file relies on).
    if (!options.solid && out->bytes.size() >= size) {
      out->method = 0x30;
      out->bytes.assign(data, data + size);
    }
  }
  if (!options.password.empty()) {
    // Every file gets a fresh salt; the data is padded to whole cipher blocks.
    if (!SystemRandom(out->salt, sizeof(out->salt))) return false;
    out->hasSalt = true;
    out->unpackVersion = uint8_t(options.cryptVersion);
    size_t padded = (out->bytes.size() + 15) & ~size_t(15);
    out->bytes.resize(padded, 0);
    state->cipher.PrepareKey(options.password.c_str(), out->salt, options.cryptVersion >= 36, false);
    state->cipher.EncryptInPlace(out->bytes.data(), out->bytes.size());
    state->cipher.Wipe();
  }
  return true;
}

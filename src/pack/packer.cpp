#include "pack/packer.h"

#include <cstring>

struct Packer::State {};

Packer::Packer(const PackOptions& packOptions) : options(packOptions), state(new State) {}
Packer::~Packer() = default;

bool Packer::Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out) {
  out->bytes.assign(data, data + size);
  out->method = 0x30;
  out->unpackVersion = 29;
  out->solid = false;
  out->hasSalt = false;
  return true;
}

// Packs one file's bytes: picks the method, compresses (continuing a solid stream), encrypts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/pack_job.h"

struct PackedData {
  std::vector<uint8_t> bytes;
  uint8_t method = 0x30;
  uint8_t unpackVersion = 29;
  bool solid = false;
  bool hasSalt = false;
  uint8_t salt[8] = {};
};

struct FilterChoice;

class Packer {
 public:
  explicit Packer(const PackOptions& options);
  ~Packer();
  // continuing: an earlier file of this archive went through the compressor (solid chain).
  // encrypt: with a password, encrypt this file (entries taken over unencrypted stay so).
  bool Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out, bool encrypt = true);
  // Stores bytes unpacked (service data), encrypted like the files when there is a password.
  bool PackStored(const uint8_t* data, size_t size, PackedData* out);

 private:
  bool UsePpm(const uint8_t* data, size_t size);
  bool SolidUsesPpm(const uint8_t* data, size_t size, bool continuing);
  bool Encrypt(PackedData* out);
  bool EncodeLz(const uint8_t* data, size_t size, bool solid, const FilterChoice* filter,
                std::vector<uint8_t>* out);
  struct State;
  const PackOptions& options;
  std::unique_ptr<State> state;
};

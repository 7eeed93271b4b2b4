#include "pack/packer.h"

#include <algorithm>
#include <cstring>

#include "crypt/cipher.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"
#include "encode/ppm_encoder.h"
#include "sys/random.h"

namespace {

constexpr size_t kTrialSample = 128 * 1024;
constexpr int kDefaultPpmOrder = 6;
constexpr int kDefaultPpmMemoryMb = 32;

// Mostly printable text (ASCII or UTF-8) without zero bytes: worth a PPM trial.
bool LooksLikeText(const uint8_t* data, size_t size) {
  size_t n = std::min(size, kTrialSample);
  if (n < 512) return false;
  size_t printable = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = data[i];
    if (c == 0) return false;
    if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') printable++;
  }
  return printable * 100 >= n * 97;
}

}  // namespace

struct Packer::State {
  LzEncoder lz;
  bool lzReady = false;
  std::vector<uint8_t> ppmScratch;
  PpmEncoder ppm{&ppmScratch};
  int solidMethod = 0;       // for solid archives: 0 undecided, 1 LZ, 2 PPM
  CipherContext cipher;
};

Packer::Packer(const PackOptions& packOptions) : options(packOptions), state(new State) {}
Packer::~Packer() = default;

// PPM options of this run.
static PpmBlockOptions PpmOptions(const PackOptions& options, bool newModel) {
  PpmBlockOptions o;
  o.order = options.ppmOrder > 0 ? options.ppmOrder : kDefaultPpmOrder;
  o.memoryMb = options.ppmMemoryMb > 0 ? options.ppmMemoryMb : kDefaultPpmMemoryMb;
  o.newModel = newModel;
  return o;
}

bool Packer::UsePpm(const uint8_t* data, size_t size) {
  if (options.ppmOrder < 0) return false;
  if (options.ppmOrder > 0) return true;
  if (!LooksLikeText(data, size)) return false;
  // A trial on a sample: PPM must beat LZ clearly to pay for its slower decoding.
  size_t n = std::min(size, kTrialSample);
  std::vector<uint8_t> lzOut, ppmOut;
  LzEncoder trialLz;
  if (!trialLz.Init(std::min(options.level, 3))) return false;
  trialLz.BeginFile(false);
  if (!trialLz.EncodeFile(data, n, &lzOut)) return false;
  PpmEncoder trialPpm(&ppmOut);
  if (!trialPpm.EncodeFile(data, n, PpmOptions(options, true))) return false;
  return ppmOut.size() * 100 < lzOut.size() * 93;
}

bool Packer::EncodeLz(const uint8_t* data, size_t size, bool solid, bool withFilters, std::vector<uint8_t>* out) {
  state->lz.BeginFile(solid);
  if (!withFilters) return state->lz.EncodeFile(data, size, out);
  return EncodeFileWithFilter(&state->lz, data, size, out);
}

bool Packer::Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out, bool encrypt) {
  State& s = *state;
  out->bytes.clear();
  out->solid = false;
  out->hasSalt = false;
  out->unpackVersion = 29;
  out->method = uint8_t(0x30 + options.level);
  if (options.level == 0) {
    out->method = 0x30;
    out->bytes.assign(data, data + size);
  } else {
    if (!s.lzReady) {
      if (!s.lz.Init(options.level)) return false;
      s.lzReady = true;
    }
    bool solid = options.solid && continuing;
    // A solid stream keeps one method: the decoder's window and model carry over from file to
    // file, and each coder can only continue its own state.
    bool ppm;
    if (options.solid) {
      if (s.solidMethod == 0) s.solidMethod = UsePpm(data, size) ? 2 : 1;
      ppm = s.solidMethod == 2;
    } else {
      ppm = UsePpm(data, size);
    }
    if (ppm) {
      if (!solid) s.ppm.ResetStream();
      s.ppm.SetOutput(&out->bytes);
      if (!s.ppm.EncodeFile(data, size, PpmOptions(options, !solid))) return false;
    } else {
      if (!EncodeLz(data, size, solid, options.filters, &out->bytes)) return false;
      // Outside a solid stream a filter that does not pay is dropped again.
      if (!options.solid && options.filters && size <= (64u << 20)) {
        std::vector<uint8_t> plain;
        if (EncodeLz(data, size, false, false, &plain) && plain.size() < out->bytes.size()) out->bytes.swap(plain);
      }
    }
    out->solid = solid;
    // Data that does not shrink is stored instead (outside a solid stream, whose state the
    // next file relies on).
    if (!options.solid && out->bytes.size() >= size) {
      out->method = 0x30;
      out->bytes.assign(data, data + size);
    }
  }
  if (encrypt && !options.password.empty()) {
    // Every file gets a fresh salt; the data is padded to whole cipher blocks.
    if (!SystemRandom(out->salt, sizeof(out->salt))) return false;
    out->hasSalt = true;
    out->unpackVersion = uint8_t(options.cryptVersion);
    size_t padded = (out->bytes.size() + 15) & ~size_t(15);
    out->bytes.resize(padded, 0);
    s.cipher.PrepareKey(options.password.c_str(), out->salt, options.cryptVersion >= 36, false);
    s.cipher.EncryptInPlace(out->bytes.data(), out->bytes.size());
    s.cipher.Wipe();
  }
  return true;
}

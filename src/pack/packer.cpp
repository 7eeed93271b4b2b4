#include "pack/packer.h"

#include <algorithm>
#include <cstring>

#include "crypt/cipher.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"
#include "encode/mixed_stream.h"
#include "encode/ppm_encoder.h"
#include "sys/random.h"

namespace {

constexpr size_t kTrialSample = 128 * 1024;
constexpr int kDefaultPpmOrder = 6;
// -m5: a longer context pays on source code and prose for the same model memory (about 5%
// smaller), and decodes about as fast.
constexpr int kStrongPpmOrder = 16;
constexpr int kDefaultPpmMemoryMb = 32;
constexpr size_t kPpmMinGain = 10;  // percent
// Text files below this size take the method of the last trial in a solid stream.
constexpr size_t kSmallTextFile = 16 * 1024;
constexpr size_t kTinyFile = 512;
// Files up to this size are packed with and without their filter outside solid streams, and
// the smaller result kept; larger ones take the chooser's word (a second encoding doubles the
// time for a fraction of a percent).
constexpr size_t kFilterRecheckLimit = 1u << 20;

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
  LzEncoder trialLz;  // the PPM trial's LZ side, at the run's level
  bool trialLzReady = false;
  std::vector<uint8_t> ppmScratch;
  PpmEncoder ppm{&ppmScratch};
  // Solid archives mix the methods file by file in one stream.
  bool ppmInStream = false;  // the stream has a PPM model (a later PPM file continues it)
  bool lastPpm = false;      // the previous file of the stream was PPM-coded
  int textChoice = 0;        // the last trial on a text file: 0 none, 1 LZ, 2 PPM
  CipherContext cipher;
  uint8_t salt[8] = {};
  bool saltReady = false;
};

Packer::Packer(const PackOptions& packOptions) : options(packOptions), state(new State) {}
Packer::~Packer() = default;

// PPM options of this run.
static PpmBlockOptions PpmOptions(const PackOptions& options, bool newModel) {
  PpmBlockOptions o;
  o.order = options.ppmOrder > 0 ? options.ppmOrder
                                 : options.level >= 5 ? kStrongPpmOrder : kDefaultPpmOrder;
  o.memoryMb = options.ppmMemoryMb > 0 ? options.ppmMemoryMb : kDefaultPpmMemoryMb;
  o.newModel = newModel;
  return o;
}

// -m1..-m3 are LZ only; -m4 and -m5 use PPM for text where a trial on a sample shows it wins
// by at least kPpmMinGain percent over LZ at the same level, enough to pay for its slower
// decoding (-mc:ppm asks for PPM, -mc:lz forbids it).
bool Packer::UsePpm(const uint8_t* data, size_t size) {
  if (options.ppmOrder < 0) return false;
  if (options.ppmOrder > 0) return true;
  if (options.level < 4 || !LooksLikeText(data, size)) return false;
  size_t n = std::min(size, kTrialSample);
  std::vector<uint8_t> lzOut, ppmOut;
  if (!state->trialLzReady) {
    if (!state->trialLz.Init(options.level)) return false;
    state->trialLzReady = true;
  }
  state->trialLz.BeginFile(false);
  if (!state->trialLz.EncodeFile(data, n, &lzOut)) return false;
  PpmEncoder trialPpm(&ppmOut);
  if (!trialPpm.EncodeFile(data, n, PpmOptions(options, true))) return false;
  return ppmOut.size() * 100 < lzOut.size() * (100 - kPpmMinGain);
}

// In a solid stream: text takes PPM where a trial on a sample says so (as UsePpm); a small text
// file follows the last trial, and a tiny file stays with the coder of the file before it (a
// switch back to LZ costs a table block).
bool Packer::SolidUsesPpm(const uint8_t* data, size_t size, bool continuing) {
  State& s = *state;
  if (!continuing) s.textChoice = 0;
  if (options.ppmOrder != 0 || options.level < 4) return UsePpm(data, size);
  if (size < kTinyFile) return continuing && s.lastPpm;
  if (!LooksLikeText(data, size)) return false;
  if (size < kSmallTextFile && s.textChoice != 0) return s.textChoice == 2;
  bool ppm = UsePpm(data, size);
  s.textChoice = ppm ? 2 : 1;
  return ppm;
}

bool Packer::EncodeLz(const uint8_t* data, size_t size, bool solid, const FilterChoice* filter,
                      std::vector<uint8_t>* out) {
  state->lz.BeginFile(solid);
  if (!filter || filter->kind == StandardFilterNone) return state->lz.EncodeFile(data, size, out);
  return EncodeFilteredFile(&state->lz, *filter, data, size, out);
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
    // A solid stream takes each file's method on its own (mixed_stream.h).
    bool ppm = options.solid ? SolidUsesPpm(data, size, solid) : UsePpm(data, size);
    if (ppm && options.solid) {
      if (!solid) s.ppmInStream = false;
      if (!EncodePpmFileInStream(&s.lz, &s.ppm, data, size, solid, PpmOptions(options, !s.ppmInStream),
                                 &out->bytes)) {
        return false;
      }
      s.ppmInStream = true;
    } else if (ppm) {
      if (!solid) s.ppm.ResetStream();
      s.ppm.SetOutput(&out->bytes);
      if (!s.ppm.EncodeFile(data, size, PpmOptions(options, !solid))) return false;
    } else {
      FilterChoice filter;
      if (options.filters) filter = ChooseFilter(data, size, size);
      if (!EncodeLz(data, size, solid, &filter, &out->bytes)) return false;
      // Outside a solid stream a filter that does not pay is dropped again (small files only).
      if (!options.solid && filter.kind != StandardFilterNone && size <= kFilterRecheckLimit) {
        std::vector<uint8_t> plain;
        if (EncodeLz(data, size, false, nullptr, &plain) && plain.size() < out->bytes.size()) out->bytes.swap(plain);
      }
    }
    out->solid = solid;
    s.lastPpm = ppm;
    // Data that does not shrink is stored instead (outside a solid stream, whose state the
    // next file relies on).
    if (!options.solid && out->bytes.size() >= size) {
      out->method = 0x30;
      out->bytes.assign(data, data + size);
    }
  }
  return encrypt ? Encrypt(out) : true;
}

bool Packer::PackStored(const uint8_t* data, size_t size, PackedData* out) {
  out->bytes.assign(data, data + size);
  out->method = 0x30;
  out->unpackVersion = 29;
  out->solid = false;
  out->hasSalt = false;
  return Encrypt(out);
}

bool Packer::Encrypt(PackedData* out) {
  State& s = *state;
  if (!options.password.empty()) {
    // One salt for the archive, so that the reader derives the key once. Outside a solid stream
    // with hidden headers each file keeps its own: equal files would show as equal data there.
    // The data is padded to whole cipher blocks.
    bool ownSalt = !options.solid && options.encryptHeaders;
    if (ownSalt || !s.saltReady) {
      if (!SystemRandom(s.salt, sizeof(s.salt))) return false;
      s.saltReady = true;
    }
    memcpy(out->salt, s.salt, sizeof(out->salt));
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

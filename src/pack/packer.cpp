#include "pack/packer.h"

#include <algorithm>
#include <cstring>

#include "crypt/cipher.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"
#include "encode/mixed_stream.h"
#include "encode/ppm_encoder.h"
#include "decode/lz_format.h"
#include "pack/pack_check.h"
#include "sys/random.h"

namespace {

constexpr size_t kTrialSample = 128 * 1024;
constexpr int kDefaultPpmOrder = 6;
// -m5: a longer context pays on source code and prose for the same model memory (about 5%
// smaller), and decodes about as fast.
constexpr int kStrongPpmOrder = 16;
constexpr int kDefaultPpmMemoryMb = 32;
// Every extraction pays for PPM's slower decoding (several times LZ's), so it must win clearly:
// at 10% a code-heavy installer payload came out 2.5% smaller and 17 times slower to extract.
constexpr size_t kPpmMinGain = 20;  // percent
// In a solid stream LZ also copies from the files before the one tried, which the trial's LZ
// side (the sample alone) cannot; so the trial understates LZ there. Measured: at 20% the C
// header folder packed 2.7% larger than with LZ alone (1.1% at 25%), and the Python payload
// 0.2% smaller for twice the decoding time and 22 MB more memory; at 30% neither takes PPM.
constexpr size_t kPpmMinGainInStream = 30;  // percent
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
  // The file being streamed: how it is packed, what the coder made and not yet handed out.
  enum class Streamed { Stored, Lz, Ppm, PpmInStream } streamed = Streamed::Stored;
  bool streamEncrypted = false;
  bool streamFiltered = false;
  FilteredPieces pieces;
  std::vector<uint8_t> pending;
  std::vector<LzFilterBlock> blocks;
  uint64_t streamPacked = 0;  // bytes the coder made and handed out, without padding
  uint64_t streamFed = 0;
  // Verification: the decoder that follows the stream, and whether the next file must start
  // a new stream (the last one did not decode back, so the coder's state is of no use).
  PackCheck check;
  bool streamChecked = false;
  bool breakStream = false;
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
// by at least kPpmMinGain percent over LZ at the same level (kPpmMinGainInStream in a solid
// archive), enough to pay for its slower decoding (-mc:ppm asks for PPM, -mc:lz forbids it).
bool Packer::UsePpm(const uint8_t* data, size_t size, const PackHints* hints) {
  if (hints && hints->trialDone) return hints->trialPpm;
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
  size_t minGain = options.solid ? kPpmMinGainInStream : kPpmMinGain;
  return ppmOut.size() * 100 < lzOut.size() * (100 - minGain);
}

// In a solid stream: text takes PPM where a trial on a sample says so (as UsePpm); a small text
// file follows the last trial, and a tiny file stays with the coder of the file before it (a
// switch back to LZ costs a table block).
bool Packer::SolidUsesPpm(const uint8_t* data, size_t size, bool continuing, const PackHints* hints) {
  State& s = *state;
  if (!continuing) s.textChoice = 0;
  if (options.ppmOrder != 0 || options.level < 4) return UsePpm(data, size, hints);
  if (size < kTinyFile) return continuing && s.lastPpm;
  if (!LooksLikeText(data, size)) return false;
  if (size < kSmallTextFile && s.textChoice != 0) return s.textChoice == 2;
  bool ppm = UsePpm(data, size, hints);
  s.textChoice = ppm ? 2 : 1;
  return ppm;
}

bool Packer::EncodeLz(const uint8_t* data, size_t size, bool solid, const FilterChoice* filter,
                      std::vector<uint8_t>* out) {
  state->lz.BeginFile(solid);
  if (!filter || filter->kind == StandardFilterNone) return state->lz.EncodeFile(data, size, out);
  return EncodeFilteredFile(&state->lz, *filter, data, size, out);
}

bool Packer::Prepare() {
  if (options.level == 0 || state->lzReady) return true;
  state->lzReady = state->lz.Init(options.level);
  return state->lzReady;
}

bool Packer::Analyse(const uint8_t* data, size_t size, PackHints* hints) {
  *hints = PackHints();
  if (options.level == 0) return true;
  // The trial as SolidUsesPpm would make it; small text files may follow the last trial
  // instead, so theirs is left to Pack.
  bool trialAsked = options.ppmOrder != 0 || options.level < 4 ||
                    (size >= kSmallTextFile && LooksLikeText(data, size));
  if (trialAsked) {
    hints->trialPpm = UsePpm(data, size);
    hints->trialDone = true;
  }
  if (options.filters && !(hints->trialDone && hints->trialPpm)) {
    hints->filter = ChooseFilter(data, size, size);
    hints->filterDone = true;
  }
  return true;
}

bool Packer::Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out, bool encrypt,
                  const PackHints* hints) {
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
    bool solid = options.solid && continuing && !s.breakStream;
    s.breakStream = false;
    // A solid stream takes each file's method on its own (mixed_stream.h).
    bool ppm = options.solid ? SolidUsesPpm(data, size, solid, hints) : UsePpm(data, size, hints);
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
      if (hints && hints->filterDone) filter = hints->filter;
      else if (options.filters) filter = ChooseFilter(data, size, size);
      if (!EncodeLz(data, size, solid, &filter, &out->bytes)) return false;
      // Outside a solid stream a filter that does not pay is dropped again (small files only).
      if (!options.solid && filter.kind != StandardFilterNone && size <= kFilterRecheckLimit) {
        std::vector<uint8_t> plain;
        if (EncodeLz(data, size, false, nullptr, &plain) && plain.size() < out->bytes.size()) out->bytes.swap(plain);
      }
    }
    out->solid = solid;
    s.lastPpm = ppm;
    if (options.damageForTests && !out->bytes.empty()) out->bytes[out->bytes.size() / 2] ^= 0x55;
    if (options.verify && !s.check.CheckFile(out->bytes.data(), out->bytes.size(), solid, data, size)) {
      // The stream cannot go on from a coding that does not decode: the next file starts anew.
      s.breakStream = true;
      s.ppmInStream = false;
      s.textChoice = 0;
      if (!PackAgain(data, size, out)) return false;
    } else if (!options.solid && out->bytes.size() >= size) {
      // Data that does not shrink is stored instead (outside a solid stream, whose state the
      // next file relies on).
      out->method = 0x30;
      out->bytes.assign(data, data + size);
    }
  }
  return encrypt ? Encrypt(out) : true;
}

bool Packer::PackAgain(const uint8_t* data, size_t size, PackedData* out) {
  out->failedMethod = out->method;
  out->packedAgain = true;
  out->solid = false;
  for (int level : {3, 1}) {
    if (level >= options.level) continue;
    LzEncoder lz;
    if (!lz.Init(level)) return false;
    lz.BeginFile(false);
    out->bytes.clear();
    if (!lz.EncodeFile(data, size, &out->bytes)) return false;
    if (out->bytes.size() < size && state->check.CheckFile(out->bytes.data(), out->bytes.size(), false, data, size)) {
      out->method = lz.Method();
      return true;
    }
  }
  out->method = 0x30;
  out->bytes.assign(data, data + size);
  return true;
}

void Packer::BreakStream() {
  state->breakStream = true;
  state->ppmInStream = false;
  state->textChoice = 0;
}

bool Packer::PackStored(const uint8_t* data, size_t size, PackedData* out) {
  out->bytes.assign(data, data + size);
  out->method = 0x30;
  out->unpackVersion = 29;
  out->solid = false;
  out->hasSalt = false;
  return Encrypt(out);
}

// One salt for the archive, so that the reader derives the key once. Outside a solid stream with
// hidden headers each file keeps its own: equal files would show as equal data there.
bool Packer::NextSalt(uint8_t* salt) {
  State& s = *state;
  bool ownSalt = !options.solid && options.encryptHeaders;
  if (ownSalt || !s.saltReady) {
    if (!SystemRandom(s.salt, sizeof(s.salt))) return false;
    s.saltReady = true;
  }
  memcpy(salt, s.salt, sizeof(s.salt));
  return true;
}

bool Packer::Encrypt(PackedData* out) {
  State& s = *state;
  if (!options.password.empty()) {
    // The data is padded to whole cipher blocks.
    if (!NextSalt(out->salt)) return false;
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

bool Packer::BeginStream(const uint8_t* sample, size_t sampleSize, uint64_t fileSize, bool continuing,
                         bool encrypt, bool store, PackedData* head) {
  State& s = *state;
  head->bytes.clear();
  head->solid = false;
  head->hasSalt = false;
  head->unpackVersion = 29;
  head->method = 0x30;
  s.pending.clear();
  s.blocks.clear();
  s.streamPacked = 0;
  s.streamFed = 0;
  s.streamFiltered = false;
  s.streamed = State::Streamed::Stored;
  s.streamChecked = false;
  if (options.level > 0 && !store) {
    if (!s.lzReady) {
      if (!s.lz.Init(options.level)) return false;
      s.lzReady = true;
    }
    head->method = uint8_t(0x30 + options.level);
    bool solid = options.solid && continuing && !s.breakStream;
    s.breakStream = false;
    bool ppm = options.solid ? SolidUsesPpm(sample, sampleSize, solid) : UsePpm(sample, sampleSize);
    head->solid = solid;
    s.lastPpm = ppm;
    if (options.verify) {
      s.check.BeginStream(solid);
      s.streamChecked = true;
    }
    if (ppm && options.solid) {
      // As EncodePpmFileInStream (mixed_stream.h), a piece at a time.
      s.streamed = State::Streamed::PpmInStream;
      if (!solid) s.ppmInStream = false;
      s.lz.BeginFile(solid);
      if (solid) s.lz.LeaveTables(&s.pending);
      else s.ppm.ResetStream();
      s.ppm.SetOutput(&s.pending);
      s.ppm.SetMaxCopyLength(kLzMaxCopy);
      if (!s.ppm.BeginBlock(PpmOptions(options, !s.ppmInStream))) return false;
      s.ppmInStream = true;
    } else if (ppm) {
      s.streamed = State::Streamed::Ppm;
      if (!solid) s.ppm.ResetStream();
      s.ppm.SetOutput(&s.pending);
      if (!s.ppm.BeginBlock(PpmOptions(options, !solid))) return false;
    } else {
      s.streamed = State::Streamed::Lz;
      // The filter is chosen on the first piece; it holds far more than the chooser looks at.
      if (options.filters) s.streamFiltered = s.pieces.Init(ChooseFilter(sample, sampleSize, fileSize), fileSize);
      s.lz.BeginFile(solid);
      if (!s.lz.StartFile(&s.pending)) return false;
    }
  }
  s.streamEncrypted = encrypt && !options.password.empty();
  if (s.streamEncrypted) {
    if (!NextSalt(head->salt)) return false;
    head->hasSalt = true;
    head->unpackVersion = uint8_t(options.cryptVersion);
    s.cipher.PrepareKey(options.password.c_str(), head->salt, options.cryptVersion >= 36, false);
  }
  return true;
}

uint64_t Packer::PieceEnd(uint64_t pos, uint64_t wanted) const {
  return state->streamFiltered ? state->pieces.PieceEnd(pos, wanted) : wanted;
}

uint64_t Packer::StreamPacked() const { return state->streamPacked + state->pending.size(); }

bool Packer::StreamVerified(uint64_t size, uint32_t crc) {
  State& s = *state;
  if (!s.streamChecked) return true;
  s.streamChecked = false;
  if (s.check.EndStream(size, crc)) return true;
  BreakStream();
  return false;
}

void Packer::DrainStream(std::vector<uint8_t>* out, bool end) {
  State& s = *state;
  size_t ready = end || !s.streamEncrypted ? s.pending.size() : s.pending.size() & ~size_t(15);
  s.streamPacked += ready;
  if (options.damageForTests && s.streamed != State::Streamed::Stored && s.streamPacked == ready && ready > 0)
    s.pending[ready / 2] ^= 0x55;
  if (s.streamChecked) s.check.FeedStream(s.pending.data(), ready);
  if (s.streamEncrypted) {
    if (end) {
      s.pending.resize((ready + 15) & ~size_t(15), 0);
      ready = s.pending.size();
    }
    s.cipher.EncryptInPlace(s.pending.data(), ready);
  }
  out->insert(out->end(), s.pending.begin(), s.pending.begin() + ptrdiff_t(ready));
  s.pending.erase(s.pending.begin(), s.pending.begin() + ptrdiff_t(ready));
}

bool Packer::FeedStream(uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  State& s = *state;
  bool ok = true;
  switch (s.streamed) {
    case State::Streamed::Stored:
      s.pending.insert(s.pending.end(), data, data + size);
      break;
    case State::Streamed::Ppm:
      ok = s.ppm.EncodeBytes(data, size);
      break;
    case State::Streamed::PpmInStream:
      // The bytes join the LZ history, as the decoder's window holds them; the next piece
      // continues it.
      ok = s.ppm.EncodeBytes(data, size);
      s.lz.AddUncodedFile(data, size);
      s.lz.BeginFile(true);
      break;
    case State::Streamed::Lz:
      s.blocks.clear();
      if (s.streamFiltered) s.pieces.Transform(data, size, s.streamFed, &s.blocks);
      ok = s.lz.FeedFile(data, size, s.blocks.data(), s.blocks.size());
      break;
  }
  s.streamFed += size;
  DrainStream(out, false);
  return ok;
}

bool Packer::EndStream(std::vector<uint8_t>* out) {
  State& s = *state;
  bool ok = true;
  if (s.streamed == State::Streamed::Ppm) {
    ok = s.ppm.EndFile();
  } else if (s.streamed == State::Streamed::PpmInStream) {
    ok = s.ppm.EndFile();
    s.ppm.SetMaxCopyLength(LzFormat::MaxPpmMatchLength);
  } else if (s.streamed == State::Streamed::Lz) {
    ok = s.lz.FinishFile();
  }
  DrainStream(out, true);
  if (s.streamEncrypted) s.cipher.Wipe();
  s.streamEncrypted = false;
  return ok;
}

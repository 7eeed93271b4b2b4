// Packs one file's bytes: picks the method, compresses (continuing a solid stream), encrypts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/format.h"
#include "encode/filter_chooser.h"
#include "pack/pack_job.h"

struct PackedData {
  std::vector<uint8_t> bytes;
  uint8_t method = kMethodStored;
  uint8_t unpackVersion = 29;
  bool solid = false;
  bool hasSalt = false;
  uint8_t salt[8] = {};
  // The first coding did not decode back to the file (PackCheck): these bytes are the file
  // packed again at a lower level (or stored), and checked. failedMethod is the method that
  // failed.
  bool packedAgain = false;
  uint8_t failedMethod = 0;
};

// What Packer::Analyse found out about a file ahead of its turn (a look-ahead worker beside the
// thread that codes a solid stream): the answers Pack would otherwise work out itself. They
// depend on the file's bytes and the options only, so Pack makes the same bytes with or without.
struct PackHints {
  bool trialDone = false;  // trialPpm is the PPM trial's verdict (UsePpm)
  bool trialPpm = false;
  bool filterDone = false;  // filter is the chooser's pick
  FilterChoice filter;
};

class Packer {
 public:
  explicit Packer(const PackOptions& options);
  ~Packer();
  // continuing: an earlier file of this archive went through the compressor (solid chain).
  // encrypt: with a password, encrypt this file (entries taken over unencrypted stay so).
  // hints: from Analyse on these bytes (with the same options), or null.
  bool Pack(const uint8_t* data, size_t size, bool continuing, PackedData* out, bool encrypt = true,
            const PackHints* hints = nullptr);
  // Works out ahead what Pack will need of these bytes in a solid stream: the PPM trial (for
  // text files large enough to take their own) and the filter.
  bool Analyse(const uint8_t* data, size_t size, PackHints* hints);
  // Allocates the encoder of the level now (Pack does so at its first file). Workers that pack
  // files beside each other prepare theirs before they start.
  bool Prepare();
  // Encrypts packed data (a file's, packed with encrypt false) as Pack does with encrypt true:
  // one packer encrypts all files of an archive, in their order, so that they share its salt.
  bool Encrypt(PackedData* out);
  // Stores bytes unpacked (service data), encrypted like the files when there is a password.
  bool PackStored(const uint8_t* data, size_t size, PackedData* out);

  // A file too large to hold, packed piece by piece with the same choices Pack makes (the
  // method and filter are decided on the first piece, `sample`, which is then fed like the
  // rest). BeginStream fills in everything of *head but its bytes; FeedStream and EndStream
  // append packed (and encrypted) bytes to *out, which the caller writes out and clears.
  // Pieces must end where PieceEnd says (filter blocks are not cut). store: keep the data as
  // it is (stored) whatever the level.
  bool BeginStream(const uint8_t* sample, size_t sampleSize, uint64_t fileSize, bool continuing,
                   bool encrypt, bool store, PackedData* head);
  uint64_t PieceEnd(uint64_t pos, uint64_t wanted) const;
  // Feeds the next piece; its bytes may be changed (filters work in place).
  bool FeedStream(uint8_t* data, size_t size, std::vector<uint8_t>* out);
  bool EndStream(std::vector<uint8_t>* out);
  // Packed bytes of the streamed file so far, before encryption's padding.
  uint64_t StreamPacked() const;
  // After EndStream: whether the streamed file's packed bytes decode to `size` bytes of the
  // complemented CRC32 `crc` (always true for stored data and without verification). When
  // they do not, the caller stores the file instead; the next file starts a new stream.
  bool StreamVerified(uint64_t size, uint32_t crc);
  // Packed data of this method that does not shrink is stored instead: outside a solid
  // stream, whose state the next file relies on.
  bool StoreInstead(uint8_t method, uint64_t packedSize, uint64_t size) const {
    return !options.solid && method != kMethodStored && packedSize >= size;
  }

 private:
  // The next file starts a new stream (non-solid) whatever the caller says: the last one did
  // not decode back.
  void BreakStream();
  // How a file is coded, chosen once for whole and streamed files alike.
  struct Choice {
    enum class Coder { Stored, Lz, Ppm, PpmInStream } coder = Coder::Stored;
    bool solid = false;   // continues the stream of the file before
    FilterChoice filter;  // with Lz: the filter for the file
  };
  // Chooses for a file of fileSize bytes from its first `size` bytes (all of them for a whole
  // file); store keeps it stored. Allocates the encoder of the level on the way (false when
  // that fails). The method byte follows from the choice (MethodOf).
  bool Choose(const uint8_t* data, size_t size, uint64_t fileSize, bool continuing, bool store,
              const PackHints* hints, Choice* choice);
  uint8_t MethodOf(const Choice& choice) const {
    return choice.coder == Choice::Coder::Stored ? kMethodStored : MethodOfLevel(options.level);
  }
  bool UsePpm(const uint8_t* data, size_t size, const PackHints* hints = nullptr);
  bool SolidUsesPpm(const uint8_t* data, size_t size, bool continuing, const PackHints* hints = nullptr);
  // The salt for the next encrypted file (one per archive, or per file where it must be).
  bool NextSalt(uint8_t* salt);
  // Moves what the encoder made to *out, encrypting whole cipher blocks (all, padded, at the end).
  void DrainStream(std::vector<uint8_t>* out, bool end);
  bool EncodeLz(const uint8_t* data, size_t size, bool solid, const FilterChoice* filter,
                std::vector<uint8_t>* out);
  // Packs a file whose coding did not decode back again, alone and checked: LZ at a lower
  // level without filters, or stored.
  bool PackAgain(const uint8_t* data, size_t size, PackedData* out);
  struct State;
  const PackOptions& options;
  std::unique_ptr<State> state;
};

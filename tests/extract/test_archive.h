// Builds small archives for the engine tests, patches their headers, and watches the engine talk
// to the user.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "crypt/cipher.h"
#include "crypt/crc32.h"
#if __has_include("encode/lz_encoder.h")
#include "encode/lz_encoder.h"
#define KIV_TEST_COMPRESSION 1
#endif
#include "base/extract_ui.h"
#include "fs/file_attributes.h"

namespace testarchive {

struct Entry {
  std::u16string name;
  std::string data;
  bool folder = false;
  uint32_t attributes = 0x20;
  uint8_t method = kMethodStored;
  uint8_t unpackVersion = 29;
  std::string packed;      // stored bytes when they differ from data
  bool corruptCrc = false; // store a wrong data checksum
  uint64_t mtime = 0;      // 100 ns units since 1601 (UTC); 0: the writer's default
  std::string password;    // encrypts the stored data when set
  bool compress = false;   // LZ-compressed instead of stored
  uint32_t unixMode = 0;   // not 0: stored as made on Unix, this kind and mode its attributes
};

inline std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline bool Write(const std::string& path, const std::vector<Entry>& entries, bool solid = false,
                  uint64_t volumeSize = 0) {
  ArchiveWriter writer;
  ArchiveWriterOptions options;
  options.solid = solid;
  options.volumeSize = volumeSize;
  if (!writer.Create(path.c_str(), options)) return false;
  bool first = true;
#ifdef KIV_TEST_COMPRESSION
  LzEncoder encoder;  // one stream for the archive: solid files continue it
  encoder.Init(3);
#endif
  for (const Entry& e : entries) {
    EntryInfo info;
    info.name = e.name.c_str();
    info.folder = e.folder;
    info.attributes = e.folder ? 0x10 : e.attributes;
    if (e.unixMode) {
      info.attributes = e.unixMode;
      info.hostSystem = kHostUnix;
    }
    info.method = e.method;
    info.unpackVersion = e.unpackVersion;
    info.solid = solid && !first && !e.folder;
    info.unpackedSize = e.data.size();
    info.modificationTime = e.mtime;
    info.salt = nullptr;
    std::string packed = e.packed.empty() ? e.data : e.packed;
#ifdef KIV_TEST_COMPRESSION
    if (e.compress) {
      std::vector<uint8_t> out;
      encoder.BeginFile(info.solid);
      encoder.EncodeFile(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size(), &out);
      packed.assign(out.begin(), out.end());
      info.method = encoder.Method();
      info.unpackVersion = LzEncoder::UnpackVersion;
    }
#endif
    static const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (!e.password.empty()) {
      info.salt = kSalt;
      packed.resize((packed.size() + 15) / 16 * 16, '\0');
      CipherContext cipher;
      cipher.PrepareKey(e.password.c_str(), kSalt, e.unpackVersion >= 36, false);
      cipher.EncryptInPlace(packed.data(), packed.size());
    }
    if (!writer.BeginEntry(info)) return false;
    if (!e.folder && !packed.empty()) {
      writer.WritePacked(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    }
    uint32_t crc = Crc32Of(e.data.data(), e.data.size());
    if (e.corruptCrc) crc ^= 0x5A5A5A5A;
    if (!writer.EndEntry(crc, e.data.size())) return false;
    if (!e.folder) first = false;
  }
  return writer.Finish();
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t p) {
  return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
}

inline void Put16(std::vector<uint8_t>& b, size_t p, uint16_t v) {
  b[p] = uint8_t(v);
  b[p + 1] = uint8_t(v >> 8);
}

// Recomputes the header checksum of the block at pos (whole header covered).
inline void FixCrc(std::vector<uint8_t>& b, size_t pos) {
  uint16_t size = uint16_t(b[pos + 5] | b[pos + 6] << 8);
  Put16(b, pos, uint16_t(Crc32Of(&b[pos + 2], size - 2u)));
}

struct Block {
  size_t pos;
  uint8_t type;
  uint16_t flags;
  size_t end;  // position of the next block
};

// The blocks of a plain archive (marker at offset 0).
inline std::vector<Block> Blocks(const std::vector<uint8_t>& b) {
  std::vector<Block> out;
  size_t pos = 7;
  while (pos + 7 <= b.size()) {
    Block k;
    k.pos = pos;
    k.type = b[pos + 2];
    k.flags = uint16_t(b[pos + 3] | b[pos + 4] << 8);
    size_t size = size_t(b[pos + 5] | b[pos + 6] << 8);
    k.end = pos + size;
    if (k.type == 0x74 || k.type == 0x7A) {
      uint64_t packed = Get32(b, pos + 7);
      if (k.flags & 0x0100) packed |= uint64_t(Get32(b, pos + 32)) << 32;
      k.end += size_t(packed);
    }
    out.push_back(k);
    if (size < 7) break;
    pos = k.end;
  }
  return out;
}

// The n-th file block (0-based).
inline Block FileBlock(const std::vector<uint8_t>& b, int n) {
  for (const Block& k : Blocks(b)) {
    if (k.type == 0x74 && n-- == 0) return k;
  }
  ADD_FAILURE() << "no such file block";
  return Block{};
}

// Changes the n-th file header and fixes its checksum.
inline void PatchFile(const std::string& path, int n, const std::function<void(std::vector<uint8_t>&, size_t)>& patch) {
  std::vector<uint8_t> b = ReadAll(path);
  Block k = FileBlock(b, n);
  patch(b, k.pos);
  FixCrc(b, k.pos);
  WriteAll(path, b);
}

// A service block without data, named name.
inline std::vector<uint8_t> ServiceBlock(const std::string& name) {
  std::vector<uint8_t> h(32 + name.size(), 0);
  h[2] = 0x7A;
  Put16(h, 5, uint16_t(h.size()));
  h[15] = 2;      // host
  h[24] = 29;     // unpack version
  h[25] = 0x30;   // stored
  Put16(h, 26, uint16_t(name.size()));
  memcpy(&h[32], name.data(), name.size());
  FixCrc(h, 0);
  return h;
}

inline std::vector<uint8_t> PlainBlock(uint8_t type) {
  std::vector<uint8_t> h(7, 0);
  h[2] = type;
  Put16(h, 5, 7);
  FixCrc(h, 0);
  return h;
}

inline void Insert(const std::string& path, size_t at, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> b = ReadAll(path);
  b.insert(b.begin() + std::ptrdiff_t(at), block.begin(), block.end());
  WriteAll(path, b);
}

// An ExtractUi that records the lines and answers from a script.
class ScriptedUi : public ExtractUi {
 public:
  std::vector<std::string> lines;       // "Extracting x", "Skipping x", "! error text"
  std::deque<std::string> replies;      // "Y", "N", "R<new name>", "C"; none left: "N"
  std::vector<std::string> askedNames;
  std::string password;                 // empty: the prompt is refused
  int passwordAsks = 0;
  int retriesLeft = 0;                  // Retry answers to write errors before Cancel
  int retryAsks = 0;

  bool cancelPassword = false;          // the prompt is cancelled (a cancel is then pending)
  bool cancelVolume = false;            // the next-volume prompt is cancelled (else: no volume)

  bool AskPassword(int, const char*, char* password128) override {
    passwordAsks++;
    if (cancelPassword) Run().cancelRequest = 1;
    snprintf(password128, 128, "%s", password.c_str());
    return !password.empty();
  }
  int AskNextVolume(char*) override {
    if (cancelVolume) Run().cancelRequest = 1;
    return 0;
  }
  void AskReplace(char* answer, char* name, uint32_t, uint32_t) override {
    askedNames.push_back(name);
    std::string r = replies.empty() ? "N" : replies.front();
    if (!replies.empty()) replies.pop_front();
    if (r[0] == 'Y') ClearAttributes(name, nullptr);
    if (r[0] == 'R') snprintf(name, 1024, "%s", r.c_str() + 1);
    if (r[0] == 'C') Run().cancelRequest = 1;
    *answer = r[0];
  }
  bool ShowFileLine(const char* name, bool passedOver) override {
    lines.push_back(std::string(passedOver ? "Skipping " : "Extracting ") + name);
    return Run().cancelRequest == 0;
  }
  void ShowMessage(const char*) override {}
  void ShowProgress(int64_t, int64_t) override {}
  bool AskRetry(const char*) override {
    retryAsks++;
    return retriesLeft-- > 0;
  }

  bool Has(const std::string& line) const {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  int Errors() const {
    int n = 0;
    for (const std::string& l : lines) n += l[0] == '!';
    return n;
  }

 protected:
  void WriteErrorLine(const char* text) override { lines.push_back(std::string("! ") + text); }
};

}  // namespace testarchive

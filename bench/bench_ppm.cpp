// PPM compression against xz -9 and bzip2 -9 on text, and PPM decoding speed (through the LZ
// decoder, as extraction runs it) against bzip2 decompression, both in this process. Speeds
// are processor time; figures on a loaded machine vary from run to run.
//
//   bench_ppm [corpus-dir]   (default: build/corpus, made by bench/make-corpus.sh; the text
//                             files man-pages.txt and docs.txt are used)
//   bench_ppm --file PATH    (one file)
#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "bench_support.h"
#include "decode/unpack_io.h"
#include "encode/ppm_encoder.h"

namespace {

// Codes the whole input as one block with the given order and model memory. It returns an empty
// buffer if any encoder step fails.
Bytes PpmPack(const Bytes& data, int order, int memoryMb, bool copies) {
  Bytes out;
  PpmEncoder encoder(&out);
  encoder.ResetStream();
  // A long-match length of 0 stops repeats from going out as copies.
  if (!copies) encoder.SetLongMatchLength(0);
  PpmBlockOptions options;
  options.order = order;
  options.memoryMb = memoryMb;
  // The command byte is chosen from this data before the block starts.
  options.commandByte = PpmEncoder::PickCommandByte(data.data(), data.size());
  if (!encoder.BeginBlock(options) || !encoder.EncodeBytes(data.data(), data.size()) ||
      !encoder.EndFile()) {
    out.clear();
  }
  return out;
}

bool PpmUnpack(const Bytes& packed, const Bytes& original) {
  MemoryIo io;
  // The decoder reads from a copy with 64 zero bytes appended; the comparison still covers only
  // original.size() output bytes.
  Bytes padded = packed;
  padded.resize(packed.size() + 64, 0);
  io.packed = &padded;
  io.out.resize(original.size());
  std::unique_ptr<LzDecoder> decoder = LzDecoder::Create(io);
  decoder->Decode(29, false, static_cast<int64_t>(original.size()));
  return io.written == original.size() && io.out == original;
}

// Returns 0 if xz fails; the /xz column then prints 0.
size_t XzSize(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(),
                              &pos, out.size()) != LZMA_OK) {
    return 0;
  }
  return pos;
}

Bytes Bzip2Pack(const Bytes& data) {
  // Room of size + 1% + 600 bytes; an empty result marks failure.
  Bytes out(data.size() + data.size() / 100 + 600);
  unsigned int n = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                               static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
    return {};
  }
  out.resize(n);
  return out;
}

bool Bzip2Unpack(const Bytes& packed, Bytes* out) {
  // out must already have the original size; this succeeds only if exactly that many bytes come
  // back.
  unsigned int n = static_cast<unsigned int>(out->size());
  return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out->data()), &n,
                                    const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                    static_cast<unsigned int>(packed.size()), 0, 0) == BZ_OK &&
         n == out->size();
}

void BenchFile(const std::string& name, const Bytes& data) {
  // MB here is MiB (1,048,576 bytes).
  const double mb = data.size() / 1048576.0;
  size_t xz = XzSize(data);
  Bytes bz = Bzip2Pack(data);
  printf("%s: %zu bytes; xz -9 %zu, bzip2 -9 %zu\n", name.c_str(), data.size(), xz, bz.size());
  printf("  %-18s %10s %8s %8s %10s %10s %10s %8s\n", "ppm", "size", "/xz", "/bzip2", "enc MB/s",
         "dec MB/s", "bz2 MB/s", "dec/bz2");
  Bytes bzOut(data.size());
  // Long repeats go out as copies unless "model only" (every byte through the model).
  struct Setting {
    int order, memoryMb;
    bool copies;
  } settings[] = {{4, 16, true},  {6, 16, true},  {6, 16, false}, {8, 16, true},
                  {8, 16, false}, {8, 64, true},  {12, 64, true}, {16, 128, true}};
  for (const auto& s : settings) {
    double t0 = Now();
    Bytes packed = PpmPack(data, s.order, s.memoryMb, s.copies);
    double encTime = Now() - t0;
    char label[32];
    // The label for {6, 16, false} reads "o6/16MB model"; every label fits in 32 bytes.
    snprintf(label, sizeof(label), "o%d/%dMB%s", s.order, s.memoryMb, s.copies ? "" : " model");
    if (packed.empty()) {
      printf("  %-18s encoder failed\n", label);
      continue;
    }
    // Own and peer decoding alternate, so that both meet the same load; best of three each.
    double decTime = 1e9, bzTime = 1e9;
    bool ok = true;
    // A mismatch ends the rounds. Because of the short-circuit, bzip2 is not run after a failed
    // PPM decode.
    for (int round = 0; round < 3 && ok; ++round) {
      double a = Now();
      ok = PpmUnpack(packed, data);
      double b = Now();
      ok = ok && Bzip2Unpack(bz, &bzOut);
      double c = Now();
      decTime = std::min(decTime, b - a);
      bzTime = std::min(bzTime, c - b);
    }
    if (!ok) {
      printf("  %-18s %10zu  DECODE MISMATCH\n", label, packed.size());
      continue;
    }
    // The /xz and /bzip2 columns are below 1 when PPM is smaller. dec/bz2 is bzip2 time over PPM
    // time, so above 1 means PPM decodes faster.
    printf("  %-18s %10zu %8.3f %8.3f %10.2f %10.2f %10.2f %8.2f\n", label, packed.size(),
           xz ? double(packed.size()) / xz : 0.0, double(packed.size()) / bz.size(), mb / encTime,
           mb / decTime, mb / bzTime, bzTime / decTime);
    // Flushes so that each row appears as soon as its setting is done.
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> files;
  // Only the exact form "--file PATH" selects one file; otherwise the first argument is the corpus
  // directory.
  if (argc == 3 && strcmp(argv[1], "--file") == 0) {
    files.push_back({argv[2], argv[2]});
  } else {
    std::string dir = argc > 1 ? argv[1] : "build/corpus";
    for (const char* n : {"man-pages.txt", "docs.txt"}) files.push_back({n, dir + "/" + n});
  }
  int used = 0;
  for (const auto& f : files) {
    Bytes data;
    if (!ReadFile(f.second, &data) || data.empty()) {
      printf("%s: missing (run bench/make-corpus.sh)\n", f.second.c_str());
      continue;
    }
    BenchFile(f.first, data);
    ++used;
  }
  // The exit status is 1 when no file could be benchmarked.
  return used > 0 ? 0 : 1;
}

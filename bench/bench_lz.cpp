// LZ compressor and decoder against zlib, bzip2 and xz on the benchmark corpus.
//
//   bench_lz [corpus-dir]            (default: build/corpus, made by bench/make-corpus.sh)
//   bench_lz --file PATH --level N   (one file, one level: size and speed)
//   bench_lz --speed [corpus-dir]    (only the speed rows, without the level 5 sizes)
//
// Prints one table: compressed sizes per corpus file at level 5 against zlib -9 and xz -9
// (bzip2 -9 for reference), compression speed of level 1 against zlib -1 and of level 3
// against zlib -6, and decode throughput of LzDecoder against zlib inflate.
#include <bzlib.h>
#include <dirent.h>
#include <lzma.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "bench_support.h"
#include "decode/unpack_io.h"
#include "encode/lz_encoder.h"
#include "encode/lz_filtered_file.h"

namespace {

// One encoder per level for the whole run, as the packer keeps one per archive: its buffers
// are allocated once, and every file starts a fresh (non-solid) stream.
Bytes LzPack(int level, const Bytes& data, bool filters = false) {
  // One encoder per level in a static array, so level must lie in 0..MaxLevel. Init runs only when
  // the stored level differs, in practice on the first use of each level.
  static LzEncoder encoders[LzEncoder::MaxLevel + 1];
  LzEncoder& encoder = encoders[level];
  if (encoder.Level() != level) encoder.Init(level);
  encoder.BeginFile(false);
  Bytes out;
  // With filters the data goes through the filtering path; without them it is encoded directly.
  if (filters) {
    EncodeFileWithFilter(&encoder, data.data(), data.size(), &out);
  } else {
    encoder.EncodeFile(data.data(), data.size(), &out);
  }
  return out;
}

// The output is sized to the original. MemoryIo skips writes past that size but still counts them,
// so the written == size check also catches output that is too long.
bool LzUnpack(const Bytes& packed, const Bytes& original, bool withCrc = false) {
  MemoryIo io;
  io.packed = &packed;
  io.withCrc = withCrc;
  io.out.resize(original.size());
  std::unique_ptr<LzDecoder> decoder = LzDecoder::Create(io);
  decoder->Decode(29, false, static_cast<int64_t>(original.size()));
  return io.written == original.size() && io.out == original;
}

Bytes ZPack(int level, const Bytes& data) {
  // compressBound gives zlib's worst-case size; compress2 then lowers n to the real size.
  uLongf n = compressBound(data.size());
  Bytes out(n);
  compress2(out.data(), &n, data.data(), data.size(), level);
  out.resize(n);
  return out;
}

bool ZUnpack(const Bytes& packed, Bytes* out) {
  // out must already have the expected length; this succeeds only if inflate fills exactly that
  // many bytes.
  uLongf n = out->size();
  return uncompress(out->data(), &n, packed.data(), packed.size()) == Z_OK && n == out->size();
}

Bytes XzPack(const Bytes& data) {
  // Preset 9 with a CRC32 check; the stream bound ensures the output fits.
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(),
                          &pos, out.size());
  out.resize(pos);
  return out;
}

Bytes BzPack(const Bytes& data) {
  // Room of size + 1% + 600 bytes for bzip2's worst case.
  unsigned n = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  Bytes out(n);
  // Block size 9, no verbose output, default work factor.
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                           const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(n);
  return out;
}

template <typename F>
double Seconds(F f, int repeat = 1) {
  // Returns the best of repeat runs.
  double best = 1e9;
  for (int i = 0; i < repeat; i++) {
    double t = Now();
    f();
    best = std::min(best, Now() - t);
  }
  return best;
}

// Walks the tree through stat, so links are followed. The sort at the end of each call leaves the
// whole list in path order.
void ListFiles(const std::string& dir, std::vector<std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListFiles(path, files);
    } else if (S_ISREG(st.st_mode)) {
      files->push_back(path);
    }
  }
  closedir(d);
  std::sort(files->begin(), files->end());
}

// Times a single pack and a single unpack with no repeats. It returns 1 if the file cannot be read
// or the round trip fails.
int OneFile(const std::string& path, int level) {
  Bytes data;
  if (!ReadFile(path, &data)) return 1;
  Bytes packed;
  double t = Seconds([&] { packed = LzPack(level, data); });
  bool ok = LzUnpack(packed, data);
  // The first unpack checked the result; this one is only timed.
  double td = Seconds([&] { LzUnpack(packed, data); });
  printf("%s: %zu -> %zu (%.2f%%) level %d, %.1f MB/s pack, %.1f MB/s unpack, %s\n",
         path.c_str(), data.size(), packed.size(), 100.0 * packed.size() / data.size(), level,
         data.size() / t / 1e6, data.size() / td / 1e6, ok ? "round trip ok" : "ROUND TRIP FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "build/corpus";
  std::string file;
  int level = 5;
  bool speedOnly = false;
  // --file and --level take the next argument. Any other argument, including one of these with
  // nothing after it, becomes the corpus directory, and the last one wins.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--speed")) {
      speedOnly = true;
    } else if (!strcmp(argv[i], "--file") && i + 1 < argc) {
      file = argv[++i];
    } else if (!strcmp(argv[i], "--level") && i + 1 < argc) {
      // atoi turns a non-numeric level into 0.
      level = atoi(argv[++i]);
    } else {
      dir = argv[i];
    }
  }
  if (!file.empty()) return OneFile(file, level);

  std::vector<std::string> paths;
  ListFiles(dir, &paths);
  if (paths.empty()) {
    fprintf(stderr, "no corpus in %s (run bench/make-corpus.sh)\n", dir.c_str());
    return 1;
  }
  printf("%-16s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "file", "size", "lz5", "lz5+filt",
         "zlib-9", "xz-9", "bzip2-9", "vs zlib", "vs xz", "filt/xz");
  uint64_t total = 0, totalLz = 0, totalLzF = 0, totalZ = 0, totalXz = 0, totalBz = 0;
  double tLz5 = 0, tXz9 = 0;
  double tLz1 = 0, tZ1 = 0, tLz3 = 0, tZ6 = 0, tDecLz = 0, tDecZ = 0, tDecLzCrc = 0, tCrc = 0,
         tZCrc = 0;
  // The CRC loops add their results into this volatile, so the compiler cannot drop them.
  volatile uint32_t sink = 0;
  bool allOk = true;
  for (const std::string& path : paths) {
    Bytes data;
    if (!ReadFile(path, &data) || data.empty()) continue;
    Bytes lz5, xz;
    // In speed mode the lz5 column holds level 3. The level-5-with-filters, xz and bzip2 columns
    // repeat other results, so their sizes and percentages say nothing, and the level 5 speed row
    // is not printed.
    tLz5 += Seconds([&] { lz5 = LzPack(speedOnly ? 3 : 5, data); });
    Bytes lz5f = speedOnly ? lz5 : LzPack(5, data, true);
    Bytes z9 = ZPack(9, data);
    if (speedOnly) {
      xz = z9;
    } else {
      tXz9 += Seconds([&] { xz = XzPack(data); });
    }
    Bytes bz = speedOnly ? z9 : BzPack(data);
    // A file passes only if both streams, with and without filters, decode back to the original.
    bool ok = LzUnpack(lz5, data) && LzUnpack(lz5f, data);
    allOk &= ok;
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Percentages are 100 × ours / theirs − 100, so negative means smaller: 900 bytes against
    // zlib's 1000 prints -10.0%.
    printf("%-16s %9zu %9zu %9zu %9zu %9zu %9zu %7.1f%% %7.1f%% %7.1f%%%s\n", name.c_str(),
           data.size(), lz5.size(), lz5f.size(), z9.size(), xz.size(), bz.size(),
           100.0 * lz5.size() / z9.size() - 100, 100.0 * lz5.size() / xz.size() - 100,
           100.0 * lz5f.size() / xz.size() - 100, ok ? "" : "  ROUND TRIP FAILED");
    total += data.size();
    totalLz += lz5.size();
    totalLzF += lz5f.size();
    totalZ += z9.size();
    totalXz += xz.size();
    totalBz += bz.size();
    // Pack speeds are the best of 2 runs and decode speeds the best of 3, per file; the totals add
    // these bests over all files.
    tLz1 += Seconds([&] { LzPack(1, data); }, 2);
    tZ1 += Seconds([&] { ZPack(1, data); }, 2);
    tLz3 += Seconds([&] { LzPack(3, data); }, 2);
    tZ6 += Seconds([&] { ZPack(6, data); }, 2);
    tDecLz += Seconds([&] { LzUnpack(lz5, data); }, 3);
    tDecLzCrc += Seconds([&] { LzUnpack(lz5, data, true); }, 3);
    // Each timed call runs the CRC four times; dividing by 4 gives one pass.
    tCrc += Seconds([&] { for (int r = 0; r < 4; r++) sink = sink + Crc32Update(0xFFFFFFFFu, data.data(), data.size()); }, 3) / 4;
    tZCrc += Seconds([&] { for (int r = 0; r < 4; r++) sink = sink + uint32_t(crc32(0, data.data(), uInt(data.size()))); }, 3) / 4;
    Bytes back(data.size());
    tDecZ += Seconds([&] { ZUnpack(z9, &back); }, 3);
  }
  printf("%-16s %9llu %9llu %9llu %9llu %9llu %9llu %7.1f%% %7.1f%% %7.1f%%\n", "TOTAL",
         (unsigned long long)total, (unsigned long long)totalLz, (unsigned long long)totalLzF,
         (unsigned long long)totalZ, (unsigned long long)totalXz, (unsigned long long)totalBz,
         100.0 * totalLz / totalZ - 100, 100.0 * totalLz / totalXz - 100,
         100.0 * totalLzF / totalXz - 100);
  // MB is 10^6 bytes of the total input. Each ratio is peer time over our time, so above 1 means
  // ours is faster.
  double mb = total / 1e6;
  printf("\n%-34s %10s %10s %8s\n", "speed (MB/s of unpacked data)", "lz", "peer", "ratio");
  printf("%-34s %10.1f %10.1f %7.2fx\n", "pack: level 1 vs zlib -1", mb / tLz1, mb / tZ1,
         tZ1 / tLz1);
  printf("%-34s %10.1f %10.1f %7.2fx\n", "pack: level 3 vs zlib -6", mb / tLz3, mb / tZ6,
         tZ6 / tLz3);
  if (!speedOnly) {
    printf("%-34s %10.1f %10.1f %7.2fx\n", "pack: level 5 vs xz -9", mb / tLz5, mb / tXz9,
           tXz9 / tLz5);
  }
  printf("%-34s %10.1f %10.1f %7.2fx\n", "unpack: LzDecoder vs zlib inflate", mb / tDecLz,
         mb / tDecZ, tDecZ / tDecLz);
  printf("%-34s %10.1f %10.1f %7.2fx\n", "unpack+CRC32 (as extraction) vs inflate", mb / tDecLzCrc,
         mb / tDecZ, tDecZ / tDecLzCrc);
  printf("%-34s %10.1f %10.1f %7.2fx\n", "CRC32 vs zlib crc32", mb / tCrc, mb / tZCrc, tZCrc / tCrc);
  printf("\nround trips: %s\n", allOk ? "all ok" : "FAILED");
  // The exit status is 1 if any round trip failed.
  return allOk ? 0 : 1;
}

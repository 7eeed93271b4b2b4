// Filters: what they gain for a back-end compressor, against the peer's own filters, and how
// fast the decoder's transforms run.
//
//   bench_filters [corpus-dir]     (default: build/corpus, made by bench/make-corpus.sh)
//
// Gain: xz (LZMA2 preset 6) of the raw data, of our forward-transformed data (blocks as the
// chooser cuts them), and of the data through the peer's own filter (x86 branch converter for
// code, byte delta for audio and images). Speed: built-in transforms and the interpreted E8
// program on the decoder's machine, in MB/s of processor time.
#include <dirent.h>
#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_support.h"
#include "decode/filter_vm.h"
#include "encode/filter_chooser.h"
#include "encode/filter_interpreted.h"
#include "encode/filter_plan.h"
#include "encode/filter_programs.h"

namespace {

// xz size with an optional peer filter in front of LZMA2 preset 6.
size_t XzSize(const Bytes& data, lzma_vli peerFilter = LZMA_VLI_UNKNOWN, uint32_t distance = 1) {
  // Options come from LZMA2 preset 6, the same for every row.
  lzma_options_lzma lz;
  lzma_lzma_preset(&lz, 6);
  // The delta options are used only when the peer filter is delta; distance is the byte stride.
  lzma_options_delta delta = {};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = distance;
  // Three slots: the optional peer filter, LZMA2, and the terminating entry.
  lzma_filter filters[3];
  int k = 0;
  if (peerFilter != LZMA_VLI_UNKNOWN) {
    filters[k].id = peerFilter;
    // Filters other than delta, such as the x86 branch converter, get null options and so run with
    // their defaults.
    filters[k].options = peerFilter == LZMA_FILTER_DELTA ? &delta : nullptr;
    k++;
  }
  filters[k].id = LZMA_FILTER_LZMA2;
  filters[k].options = &lz;
  filters[k + 1].id = LZMA_VLI_UNKNOWN;
  // The output room is the input plus half of it plus 64 KiB; for 1 MiB that is 1,048,576 +
  // 524,288 + 65,536 = 1,638,400 bytes.
  Bytes out(data.size() + data.size() / 2 + 65536);
  size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &pos,
                             out.size()) != LZMA_OK) {
    // On failure the size is 0, which shows as a zero column in the row.
    return 0;
  }
  return pos;
}

// Applies the chosen filter from offset 0 and returns the forward-transformed bytes; blocks
// receives the number of planned blocks.
Bytes Forward(const FilterChoice& choice, const Bytes& data, size_t* blocks) {
  Bytes packed;
  std::vector<FilterBlockPlan> plan;
  ApplyFilterChoice(choice, data.data(), data.size(), 0, &packed, &plan);
  *blocks = plan.size();
  return packed;
}

// Synthetic 16-bit stereo PCM: two voices and a little noise.
Bytes Wave(size_t frames) {
  // The 44-byte RIFF/WAVE header is followed by 4 bytes per frame: two channels of 16 bits each.
  Bytes wav(44 + frames * 4, 0);
  auto put16 = [&](size_t at, uint32_t v) { wav[at] = uint8_t(v), wav[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v), put16(at + 2, v >> 16); };
  memcpy(&wav[0], "RIFF", 4);
  // The RIFF chunk size counts everything after its first 8 bytes.
  put32(4, uint32_t(wav.size() - 8));
  memcpy(&wav[8], "WAVEfmt ", 8);
  // The fmt chunk is 16 bytes: PCM format 1, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte
  // frames, 16 bits.
  put32(16, 16), put16(20, 1), put16(22, 2), put32(24, 44100), put32(28, 44100 * 4);
  put16(32, 4), put16(34, 16);
  memcpy(&wav[36], "data", 4);
  put32(40, uint32_t(frames * 4));
  uint32_t seed = 1;
  for (size_t i = 0; i < frames; i++) {
    // The linear congruential generator supplies noise in -32..31 from different bit ranges for
    // each channel.
    seed = seed * 1103515245 + 12345;
    double t = double(i) / 44100;
    int l = int(8000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 331 * t)) +
            int((seed >> 16) % 64) - 32;
    int r = int(7000 * std::sin(2 * M_PI * 277 * t + 1)) + int((seed >> 8) % 64) - 32;
    // put16 keeps the low 16 bits, so a negative sample is stored in two's complement.
    put16(44 + 4 * i, uint32_t(l));
    put16(46 + 4 * i, uint32_t(r));
  }
  return wav;
}

// Synthetic 24-bit bitmap: smooth gradients with texture.
Bytes Bitmap(int width, int height) {
  // Rows are width × 3 bytes with no padding; for width 1024 that is 3072, already a multiple of
  // 4.
  uint32_t row = uint32_t(width) * 3;
  Bytes bmp(54 + row * uint32_t(height), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bmp[at + i] = uint8_t(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  // The 54-byte header holds the file size, pixel offset 54, info header size 40, width, height, 1
  // plane and 24 bits per pixel.
  put32(2, uint32_t(bmp.size())), put32(10, 54), put32(14, 40), put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  bmp[26] = 1, bmp[28] = 24;
  uint32_t seed = 7;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      seed = seed * 1103515245 + 12345;
      uint8_t* p = &bmp[54 + y * row + x * 3];
      int n = int((seed >> 16) % 7) - 3;
      p[0] = uint8_t(x / 2 + n + 40 * std::sin(y / 17.0));
      p[1] = uint8_t((x + y) / 3 + n);
      p[2] = uint8_t(y / 2 + n + 30 * std::cos(x / 23.0));
    }
  }
  return bmp;
}

// Prints the xz size of the raw data, of our filtered data, and of the data through the peer's
// filter. Both ratios have our size on top, so below 1 means ours is smaller.
void GainRow(const char* name, const Bytes& data, const FilterChoice& choice, lzma_vli peer,
             uint32_t distance) {
  size_t blocks = 0;
  Bytes filtered = Forward(choice, data, &blocks);
  size_t raw = XzSize(data), ours = XzSize(filtered), theirs = XzSize(data, peer, distance);
  printf("%-22s %10zu %6s %10zu %10zu %10zu %7.3f %7.3f\n", name, data.size(),
         choice.kind == StandardFilterNone ? "none" : std::to_string(choice.kind).c_str(), raw,
         ours, theirs, double(ours) / raw, double(ours) / theirs);
}

// MB/s of running `code` over `block` on the machine, repeated.
double Throughput(const Bytes& code, const Bytes& block, uint32_t r0) {
  FilterVm vm;
  // If the machine cannot be set up, the throughput is 0.
  if (!vm.Init()) return 0;
  FilterProgram program;
  vm.ParseProgram(code.data(), uint32_t(code.size()), &program);
  FilterInvocation inv;
  inv.code = program.code;
  inv.rangeLength = uint32_t(block.size());
  // Register 0 carries the per-filter parameter and register 4 the block length. The 64-byte
  // global area also holds the length, at offset 0x1C.
  inv.registers[0] = r0;
  inv.registers[4] = uint32_t(block.size());
  inv.globalData.assign(64, 0);
  memcpy(&inv.globalData[0x1C], &inv.rangeLength, 4);
  double start = Now(), elapsed = 0;
  size_t bytes = 0;
  // Runs for at least half a second of processor time. Memory is loaded again before each
  // invocation, so every run transforms the original block rather than the last output.
  while (elapsed < 0.5) {
    vm.LoadMemory(0, block.data(), uint32_t(block.size()));
    vm.RunInvocation(&inv);
    bytes += block.size();
    elapsed = Now() - start;
  }
  // MB here is 10^6 bytes.
  return double(bytes) / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "build/corpus";
  printf("xz = LZMA2 preset 6; ours = xz of our forward-filtered blocks; peer = xz with its own filter\n");
  printf("%-22s %10s %6s %10s %10s %10s %7s %7s\n", "input", "bytes", "kind", "xz raw", "ours",
         "peer", "ours/raw", "ours/peer");

  Bytes exe;
  // Reads at most 8 MiB of the executables file.
  if (ReadFile(dir + "/executables.bin", &exe, 8u << 20) && !exe.empty()) {
    FilterChoice choice = ChooseFilter(exe.data(), exe.size(), exe.size());
    GainRow("executables.bin", exe, choice, LZMA_FILTER_X86, 1);
    FilterParameters e8;
    // The second row forces the other x86 variant: E8E9 if the chooser picked E8, otherwise E8.
    e8.kind = choice.kind == StandardFilterE8 ? StandardFilterE8E9 : StandardFilterE8;
    GainRow("executables, other x86", exe, RequestFilter(e8, exe.size()), LZMA_FILTER_X86, 1);
  }
  Bytes lib;
  if (ReadFile(dir + "/libstdc++.so", &lib) && !lib.empty()) {
    FilterChoice choice = ChooseFilter(lib.data(), lib.size(), lib.size());
    GainRow("libstdc++.so", lib, choice, LZMA_FILTER_X86, 1);
  }
  // 1<<20 frames make 4 MiB of samples plus the header.
  Bytes wav = Wave(1 << 20);
  GainRow("wave 16-bit stereo", wav, ChooseFilter(wav.data(), wav.size(), wav.size()),
          LZMA_FILTER_DELTA, 4);
  Bytes bmp = Bitmap(1024, 768);
  GainRow("bitmap 24-bit", bmp, ChooseFilter(bmp.data(), bmp.size(), bmp.size()),
          LZMA_FILTER_DELTA, 3);
  // A forced 4-channel Delta on the wave, set beside the chooser's own pick for the same data.
  FilterParameters delta;
  delta.kind = StandardFilterDelta;
  delta.channels = 4;
  GainRow("wave, Delta 4", wav, RequestFilter(delta, wav.size()), LZMA_FILTER_DELTA, 4);

  printf("\ndecoder transforms, MB/s (processor time), block of 0x1D000 bytes\n");
  // The block is the first 0x1D000 bytes of the executables, or 0x55 bytes if none were read. The
  // resize pads a shorter file with zeros to exactly 0x1D000 (118,784) bytes.
  Bytes block(exe.empty() ? Bytes(0x1D000, 0x55) : Bytes(exe.begin(), exe.begin() + std::min<size_t>(exe.size(), 0x1D000)));
  block.resize(0x1D000);
  Bytes code;
  const struct {
    const char* name;
    StandardFilterKind kind;
    uint32_t r0;
  } builtins[] = {{"E8 built-in", StandardFilterE8, 0},       {"E8E9 built-in", StandardFilterE8E9, 0},
                  {"Itanium built-in", StandardFilterItanium, 0}, {"Delta 4 built-in", StandardFilterDelta, 4},
                  {"Rgb built-in", StandardFilterRgb, 3072},   {"Audio 4 built-in", StandardFilterAudio, 4},
                  {"Upcase built-in", StandardFilterUpcase, 0}};
  for (const auto& b : builtins) {
    // Overwrites code with each built-in program before it is timed.
    StandardFilterProgram(b.kind, &code);
    printf("%-22s %8.1f\n", b.name, Throughput(code, block, b.r0));
  }
  // The assembled E8E9 program runs the same transform as the built-in above, so the two rows
  // compare interpreted code with the built-in.
  AssembleE8Program(true, &code);
  printf("%-22s %8.1f\n", "E8E9 interpreted", Throughput(code, block, 0));
  AssembleDeltaProgram(&code);
  printf("%-22s %8.1f\n", "Delta 4 interpreted", Throughput(code, block, 4));
  return 0;
}

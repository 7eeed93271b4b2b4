// The chooser on small synthetic files of each kind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encode/filter_chooser.h"

namespace {

void Put16(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  (*v)[at] = uint8_t(x), (*v)[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) (*v)[at + i] = uint8_t(x >> (8 * i));
}

// x86 code with a jump for every call but one in three, targets inside the file (or, for
// jumps, far outside it).
void FillCode(std::vector<uint8_t>* v, size_t from, bool jumpsInside) {
  std::mt19937 rng(5);
  for (size_t i = from; i + 5 < v->size(); i += 7) {
    (*v)[i] = (i / 7) % 3 ? 0xE9 : 0xE8;
    int32_t target = int32_t(rng() % v->size());
    if ((*v)[i] == 0xE9 && !jumpsInside) target = int32_t(0x40000000 + rng() % 1000);
    Put32(v, i + 1, uint32_t(target - int32_t(i + 5)));
    (*v)[i + 5] = 0x90;
    (*v)[i + 6] = 0x55;
  }
}

FilterChoice Choose(const std::vector<uint8_t>& file) {
  return ChooseFilter(file.data(), file.size(), file.size());
}

TEST(FilterChooser, PeExecutables) {
  std::vector<uint8_t> pe(20000, 0);
  pe[0] = 'M', pe[1] = 'Z';
  Put32(&pe, 0x3C, 0x80);
  std::memcpy(&pe[0x80], "PE\0\0", 4);
  Put16(&pe, 0x84, 0x14C);
  FillCode(&pe, 0x400, true);
  FilterChoice c = Choose(pe);
  EXPECT_EQ(c.kind, StandardFilterE8E9);
  EXPECT_EQ(c.start, 0u);
  EXPECT_EQ(c.length, pe.size());
  EXPECT_EQ(c.maxBlock, kExecutableFilterLimit);

  FillCode(&pe, 0x400, false);  // E9 bytes that are not jumps: calls only
  EXPECT_EQ(Choose(pe).kind, StandardFilterE8);

  Put16(&pe, 0x84, 0x200);
  c = Choose(pe);
  EXPECT_EQ(c.kind, StandardFilterItanium);
  EXPECT_EQ(c.maxBlock % 16, 0u);

  Put16(&pe, 0x84, 0x1C0);  // another machine: judged by content alone, never as x86 code
  c = Choose(pe);
  EXPECT_NE(c.kind, StandardFilterE8);
  EXPECT_NE(c.kind, StandardFilterE8E9);
  EXPECT_NE(c.kind, StandardFilterItanium);
}

TEST(FilterChooser, ElfExecutables) {
  std::vector<uint8_t> elf(8000, 0);
  std::memcpy(elf.data(), "\x7F" "ELF", 4);
  elf[4] = 2, elf[5] = 1;
  Put16(&elf, 18, 62);
  FillCode(&elf, 0x100, true);
  EXPECT_EQ(Choose(elf).kind, StandardFilterE8E9);
}

void Put64(std::vector<uint8_t>* v, size_t at, uint64_t x) {
  Put32(v, at, uint32_t(x));
  Put32(v, at + 4, uint32_t(x >> 32));
}

// Where the headers name the code (ELF executable segments, PE code sections), only that part
// is filtered; headers that do not fit the file leave the whole file filtered.
TEST(FilterChooser, ProgramsFilterTheirCodeOnly) {
  std::vector<uint8_t> elf(0x48C0, 0);  // ends with its section headers
  std::memcpy(elf.data(), "\x7F" "ELF", 4);
  elf[4] = 2, elf[5] = 1;
  Put16(&elf, 18, 62);
  Put64(&elf, 0x20, 0x40);  // program headers at 0x40, 56 bytes each, three of them
  Put16(&elf, 0x36, 56);
  Put16(&elf, 0x38, 3);
  struct Segment { uint32_t type, flags; uint64_t offset, size; } segments[] = {
      {1, 4, 0, 0x1000}, {1, 5, 0x1000, 0x2400}, {1, 6, 0x3400, 0x800}};
  for (int i = 0; i < 3; i++) {
    size_t h = 0x40 + 56 * size_t(i);
    Put32(&elf, h, segments[i].type);
    Put32(&elf, h + 4, segments[i].flags);
    Put64(&elf, h + 8, segments[i].offset);
    Put64(&elf, h + 32, segments[i].size);
  }
  FillCode(&elf, 0x1000, true);
  // Section headers at 0x4800: a null one, a relocation table (24-byte records) and a small
  // symbol table that is not worth a filter.
  Put64(&elf, 0x28, 0x4800);
  Put16(&elf, 0x3A, 64);
  Put16(&elf, 0x3C, 3);
  Put32(&elf, 0x4840 + 4, 4), Put64(&elf, 0x4840 + 0x18, 0x3400), Put64(&elf, 0x4840 + 0x20, 0x1200 + 5),
      Put64(&elf, 0x4840 + 0x38, 24);
  Put32(&elf, 0x4880 + 4, 11), Put64(&elf, 0x4880 + 0x18, 0x4600), Put64(&elf, 0x4880 + 0x20, 0x180),
      Put64(&elf, 0x4880 + 0x38, 24);
  FilterChoice c = Choose(elf);
  EXPECT_EQ(c.kind, StandardFilterE8E9);
  EXPECT_EQ(c.start, 0x1000u);
  EXPECT_EQ(c.length, 0x2400u);
  ASSERT_EQ(c.tableCount, 1);
  EXPECT_EQ(c.tables[0].start, 0x3400u);
  EXPECT_EQ(c.tables[0].length, 0x1200u);  // whole records only
  EXPECT_EQ(c.tables[0].channels, 24u);
  std::vector<uint8_t> appended = elf;  // data after all the headers describe: filtered too
  appended.resize(elf.size() + 0x1000, 0xE8);
  c = Choose(appended);
  EXPECT_EQ(c.start, 0x1000u);
  EXPECT_EQ(c.length, appended.size() - 0x1000);
  Put64(&elf, 0x40 + 56 + 32, 0x9000);  // the code segment would end past the file
  c = Choose(elf);
  EXPECT_EQ(c.start, 0u);
  EXPECT_EQ(c.length, elf.size());

  std::vector<uint8_t> pe(0x2400, 0);  // ends with its last section
  pe[0] = 'M', pe[1] = 'Z';
  Put32(&pe, 0x3C, 0x80);
  std::memcpy(&pe[0x80], "PE\0\0", 4);
  Put16(&pe, 0x84, 0x8664);
  Put16(&pe, 0x86, 2);     // two sections
  Put16(&pe, 0x94, 0xF0);  // optional header size: the table starts at 0x80 + 24 + 0xF0
  size_t table = 0x80 + 24 + 0xF0;
  Put32(&pe, table + 16, 0x1800), Put32(&pe, table + 20, 0x400), Put32(&pe, table + 36, 0x60000020);  // .text
  Put32(&pe, table + 40 + 16, 0x800), Put32(&pe, table + 40 + 20, 0x1C00), Put32(&pe, table + 40 + 36, 0x40000040);
  FillCode(&pe, 0x400, false);
  c = Choose(pe);
  EXPECT_EQ(c.kind, StandardFilterE8);
  EXPECT_EQ(c.start, 0x400u);
  EXPECT_EQ(c.length, 0x1800u);
}

std::vector<uint8_t> Bitmap(int32_t width, int32_t height) {
  uint32_t rowBytes = (uint32_t(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bmp(54 + rowBytes * uint32_t(height < 0 ? -height : height), 0);
  bmp[0] = 'B', bmp[1] = 'M';
  Put32(&bmp, 2, uint32_t(bmp.size()));
  Put32(&bmp, 10, 54);
  Put32(&bmp, 14, 40);
  Put32(&bmp, 18, uint32_t(width));
  Put32(&bmp, 22, uint32_t(height));
  Put16(&bmp, 26, 1);
  Put16(&bmp, 28, 24);
  for (size_t i = 54; i < bmp.size(); i++) bmp[i] = uint8_t(i * 3 / 7);
  return bmp;
}

TEST(FilterChooser, Bitmaps) {
  auto bmp = Bitmap(64, 40);
  FilterChoice c = Choose(bmp);
  EXPECT_EQ(c.kind, StandardFilterRgb);
  EXPECT_EQ(c.start, 54u);
  EXPECT_EQ(c.length, 64u * 3 * 40);
  EXPECT_EQ(c.params.width, 192u);
  EXPECT_EQ(c.params.firstPos, 0u);
  EXPECT_EQ(c.maxBlock % 192, 0u);
  EXPECT_LE(c.maxBlock, kDataFilterLimit);

  auto padded = Bitmap(33, -10);  // rows of 100 bytes: not whole pixels
  c = Choose(padded);
  EXPECT_EQ(c.kind, StandardFilterDelta);
  EXPECT_EQ(c.params.channels, 3u);
  EXPECT_EQ(c.length, 1000u);

  auto palette = Bitmap(64, 40);
  Put16(&palette, 28, 8);
  EXPECT_NE(Choose(palette).kind, StandardFilterRgb);
}

std::vector<uint8_t> Wave(uint16_t channels, uint16_t bits, uint32_t samples) {
  uint32_t align = channels * bits / 8;
  std::vector<uint8_t> wav(44 + 10 + align * samples, 0);
  std::memcpy(&wav[0], "RIFF", 4);
  Put32(&wav, 4, uint32_t(wav.size() - 8));
  std::memcpy(&wav[8], "WAVE", 4);
  std::memcpy(&wav[12], "LIST", 4);  // a chunk to skip
  Put32(&wav, 16, 2);
  std::memcpy(&wav[22], "fmt ", 4);
  Put32(&wav, 26, 16);
  Put16(&wav, 30, 1);
  Put16(&wav, 32, channels);
  Put32(&wav, 34, 44100);
  Put32(&wav, 38, 44100 * align);
  Put16(&wav, 42, align);
  Put16(&wav, 44, bits);
  std::memcpy(&wav[46], "data", 4);
  Put32(&wav, 50, align * samples);
  return wav;
}

TEST(FilterChooser, WaveFiles) {
  auto wav = Wave(2, 16, 1000);
  FilterChoice c = Choose(wav);
  EXPECT_EQ(c.kind, StandardFilterAudio);
  EXPECT_EQ(c.start, 54u);
  EXPECT_EQ(c.length, 4000u);
  EXPECT_EQ(c.params.channels, 4u);
  EXPECT_EQ(c.maxBlock % 4, 0u);

  auto mono8 = Wave(1, 8, 500);
  EXPECT_EQ(Choose(mono8).params.channels, 1u);

  auto adpcm = Wave(2, 16, 100);
  Put16(&adpcm, 30, 2);
  EXPECT_NE(Choose(adpcm).kind, StandardFilterAudio);
}

TEST(FilterChooser, RecordsAndPlainData) {
  // Records of 12 bytes: three slowly growing 32-bit counters.
  std::vector<uint8_t> table(12 * 4000);
  for (uint32_t r = 0; r < 4000; r++) {
    Put32(&table, r * 12, 1000 + r * 3);
    Put32(&table, r * 12 + 4, 50000 + r * 17);
    Put32(&table, r * 12 + 8, r * r);
  }
  FilterChoice c = Choose(table);
  EXPECT_EQ(c.kind, StandardFilterDelta);
  EXPECT_EQ(c.params.channels % 4, 0u);
  EXPECT_EQ(c.maxBlock % c.params.channels, 0u);

  std::string text;
  while (text.size() < 20000) text += "The quick brown fox jumps over the lazy dog. ";
  EXPECT_EQ(Choose(std::vector<uint8_t>(text.begin(), text.end())).kind, StandardFilterNone);

  std::mt19937 rng(3);
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = uint8_t(rng());
  EXPECT_EQ(Choose(noise).kind, StandardFilterNone);
  EXPECT_EQ(ChooseFilter(nullptr, 0, 0).kind, StandardFilterNone);
}

TEST(FilterChooser, RequestedFilters) {
  FilterParameters up;
  up.kind = StandardFilterUpcase;
  FilterChoice c = RequestFilter(up, 1000000);
  EXPECT_EQ(c.kind, StandardFilterUpcase);
  EXPECT_LE(uint64_t(c.maxBlock) * 2, kDataFilterLimit);  // folding may double a block
  FilterParameters ia;
  ia.kind = StandardFilterItanium;
  EXPECT_EQ(RequestFilter(ia, 5000).kind, StandardFilterItanium);
  FilterParameters rgb;
  rgb.kind = StandardFilterRgb;
  rgb.width = 10;
  EXPECT_EQ(RequestFilter(rgb, 5000).kind, StandardFilterNone);
  FilterParameters delta;
  delta.kind = StandardFilterDelta;
  EXPECT_EQ(RequestFilter(delta, 5000).kind, StandardFilterNone);  // no channel count
}

}  // namespace

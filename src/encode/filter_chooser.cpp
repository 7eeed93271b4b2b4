#include "encode/filter_chooser.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kSampleSize = 0x10000;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Order-0 entropy of a byte histogram, in bits per byte.
double Entropy(const uint32_t counts[256], size_t total) {
  if (total == 0) return 0;
  double bits = 0;
  for (int i = 0; i < 256; i++) {
    if (counts[i]) {
      double p = double(counts[i]) / double(total);
      bits -= p * std::log2(p);
    }
  }
  return bits;
}

uint32_t BlockFor(uint32_t limit, uint32_t unit) { return limit / unit * unit; }

FilterChoice WholeFile(StandardFilterKind kind, uint64_t fileSize, uint32_t limit,
                       uint32_t unit) {
  FilterChoice choice;
  choice.kind = kind;
  choice.start = 0;
  choice.length = fileSize;
  choice.maxBlock = BlockFor(limit, unit);
  choice.params.kind = kind;
  return choice;
}

// x86 code: E8 unless jump markers whose targets stay inside the file outnumber such call
// markers. Measured with xz on x86 and x86-64 programs and libraries, converting E9 as well
// changed sizes by under 0.4% either way and more often cost than gained, while calls are
// the usual majority; code made mostly of jumps (thunk tables) is where E8E9 can pay.
// data: the file's bytes from offset base on (the code).
StandardFilterKind ChooseX86(const uint8_t* data, size_t available, uint64_t fileSize, uint64_t base) {
  uint32_t callsInside = 0, jumpsInside = 0;
  size_t n = available < 4 * kSampleSize ? available : 4 * kSampleSize;
  for (size_t i = 0; i + 5 <= n; i++) {
    if (data[i] != 0xE8 && data[i] != 0xE9) continue;
    int64_t target = int64_t(base + i) + 5 + int32_t(Le32(data + i + 1));
    if (target < 0 || uint64_t(target) >= fileSize) continue;
    if (data[i] == 0xE8) callsInside++;
    else jumpsInside++;
  }
  return jumpsInside > callsInside ? StandardFilterE8E9 : StandardFilterE8;
}

uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// The part of a program file that holds its code: from the first to the end of the last
// executable segment (ELF) or code section (PE), as the headers within `available` say. The
// filter then leaves read-only data, tables and debug information alone, where the marker bytes
// are no calls. False when the headers do not say it plainly (the whole file is filtered).
bool CodeRange(const uint8_t* data, size_t available, uint64_t fileSize, uint64_t* start,
               uint64_t* end) {
  uint64_t from = UINT64_MAX, to = 0, described = 0;
  if (data[0] == 'M') {
    uint64_t pe = Le32(data + 0x3C);
    if (pe + 24 > available) return false;
    uint32_t sections = Le16(data + pe + 6);
    uint64_t table = pe + 24 + Le16(data + pe + 20);
    for (uint32_t i = 0; i < sections && table + 40 * (i + 1) <= available; i++) {
      const uint8_t* s = data + table + 40 * i;
      uint32_t flags = Le32(s + 36);
      uint64_t size = Le32(s + 16), pos = Le32(s + 20);
      described = std::max(described, pos + size);
      if (!(flags & 0x20000020u) || size == 0) continue;  // code / executable
      from = std::min(from, pos);
      to = std::max(to, pos + size);
    }
  } else {
    if (data[5] != 1) return false;  // big-endian headers: not for x86 code
    bool wide = data[4] == 2;
    uint64_t table = wide ? Le64(data + 0x20) : Le32(data + 0x1C);
    uint32_t entrySize = Le16(data + (wide ? 0x36 : 0x2A));
    uint32_t count = Le16(data + (wide ? 0x38 : 0x2C));
    if (entrySize < (wide ? 56u : 32u)) return false;
    uint64_t sections = wide ? Le64(data + 0x28) : Le32(data + 0x20);
    described = sections + uint64_t(Le16(data + (wide ? 0x3A : 0x2E))) * Le16(data + (wide ? 0x3C : 0x30));
    for (uint32_t i = 0; i < count && table + uint64_t(entrySize) * (i + 1) <= available; i++) {
      const uint8_t* h = data + table + uint64_t(entrySize) * i;
      uint32_t flags = Le32(h + (wide ? 4 : 24));
      uint64_t pos = wide ? Le64(h + 8) : Le32(h + 4);
      uint64_t size = wide ? Le64(h + 32) : Le32(h + 16);
      if (Le32(h) == 1) described = std::max(described, pos + size);
      if (Le32(h) != 1 || !(flags & 1) || size == 0) continue;  // loaded and executable
      from = std::min(from, pos);
      to = std::max(to, pos + size);
    }
  }
  if (from >= to || to > fileSize) return false;
  *start = from;
  // Bytes after everything the headers describe (another program appended, an overlay) are
  // filtered as the whole file was.
  *end = described < fileSize ? fileSize : to;
  return true;
}

// The largest record tables of a little-endian ELF file whose section headers lie within
// `available`: relocations (with or without addends) and symbol tables of at least 4 KB.
void ElfTables(const uint8_t* data, size_t available, uint64_t fileSize, FilterChoice* choice) {
  if (available < 0x40 || data[5] != 1) return;
  bool wide = data[4] == 2;
  uint64_t table = wide ? Le64(data + 0x28) : Le32(data + 0x20);
  uint32_t entrySize = Le16(data + (wide ? 0x3A : 0x2E));
  uint32_t count = Le16(data + (wide ? 0x3C : 0x30));
  if (entrySize < (wide ? 64u : 40u) || table > available) return;
  FilterTable found[FilterChoice::kMaxTables];
  int n = 0;
  for (uint32_t i = 0; i < count && table + uint64_t(entrySize) * (i + 1) <= available; i++) {
    const uint8_t* h = data + table + uint64_t(entrySize) * i;
    uint32_t type = Le32(h + 4);
    uint64_t pos = wide ? Le64(h + 0x18) : Le32(h + 0x10);
    uint64_t size = wide ? Le64(h + 0x20) : Le32(h + 0x14);
    uint64_t record = wide ? Le64(h + 0x38) : Le32(h + 0x24);
    // SHT_SYMTAB, SHT_RELA, SHT_DYNSYM, SHT_REL
    if (type != 2 && type != 4 && type != 11 && type != 9) continue;
    if (record < 8 || record > 32 || size < 4096 || pos > fileSize || size > fileSize - pos) continue;
    FilterTable t{pos, size - size % record, uint32_t(record)};
    bool overlaps = false;
    for (int k = 0; k < n; k++) overlaps |= t.start < found[k].start + found[k].length && found[k].start < t.start + t.length;
    if (overlaps) continue;
    if (n < FilterChoice::kMaxTables) {
      found[n++] = t;
    } else {
      int smallest = 0;
      for (int k = 1; k < n; k++)
        if (found[k].length < found[smallest].length) smallest = k;
      if (found[smallest].length < t.length) found[smallest] = t;
    }
  }
  // In file order.
  for (int k = 0; k < n; k++) {
    int first = k;
    for (int j = k + 1; j < n; j++)
      if (found[j].start < found[first].start) first = j;
    std::swap(found[k], found[first]);
    choice->tables[k] = found[k];
  }
  choice->tableCount = n;
}

bool ChooseExecutable(const uint8_t* data, size_t available, uint64_t fileSize,
                      FilterChoice* choice) {
  uint32_t machine = 0;
  bool executable = false;
  if (available >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t pe = Le32(data + 0x3C);
    if (uint64_t(pe) + 6 <= available && std::memcmp(data + pe, "PE\0\0", 4) == 0) {
      machine = Le16(data + pe + 4);
      executable = true;
    }
  } else if (available >= 20 && std::memcmp(data, "\x7F" "ELF", 4) == 0) {
    machine = data[5] == 2 ? (uint32_t(data[18]) << 8 | data[19]) : Le16(data + 18);
    executable = true;
  }
  if (!executable) return false;
  // i386, x86-64 (PE and ELF), IA-64 (PE and ELF).
  if (machine == 0x14C || machine == 0x8664 || machine == 3 || machine == 62) {
    uint64_t start = 0, end = fileSize;
    CodeRange(data, available, fileSize, &start, &end);
    if (start >= available) start = 0, end = fileSize;  // (the code must be in the sample)
    StandardFilterKind kind = ChooseX86(data + start, available - size_t(start), fileSize, start);
    *choice = WholeFile(kind, fileSize, kExecutableFilterLimit, 1);
    choice->start = start;
    choice->length = end - start;
    if (data[0] != 'M') ElfTables(data, available, fileSize, choice);
    return true;
  }
  if (machine == 0x200 || machine == 50) {
    *choice = WholeFile(StandardFilterItanium, fileSize, kExecutableFilterLimit & ~15u, 16);
    return true;
  }
  return false;
}

bool ChooseBitmap(const uint8_t* data, size_t available, uint64_t fileSize,
                  FilterChoice* choice) {
  if (available < 54 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t pixels = Le32(data + 10);
  uint32_t headerSize = Le32(data + 14);
  if (headerSize < 40) return false;
  int32_t width = int32_t(Le32(data + 18));
  int32_t height = int32_t(Le32(data + 22));
  uint16_t bits = Le16(data + 28);
  uint32_t compression = Le32(data + 30);
  if (bits != 24 || compression != 0 || width <= 0 || height == 0) return false;
  uint64_t rowBytes = (uint64_t(width) * 3 + 3) / 4 * 4;
  uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  if (pixels >= fileSize) return false;
  uint64_t length = rowBytes * rows;
  if (length > fileSize - pixels) length = fileSize - pixels;
  if (length < 2 * rowBytes) return false;

  choice->start = pixels;
  choice->length = length;
  // The pixel predictor needs rows of whole pixels; padded rows fall back to a byte delta
  // with the pixel as record (the padding only disturbs one pixel per row).
  if (rowBytes % 3 == 0 && rowBytes >= 6 && rowBytes * 2 <= kDataFilterLimit) {
    choice->kind = StandardFilterRgb;
    choice->params.kind = StandardFilterRgb;
    choice->params.width = uint32_t(rowBytes);
    choice->params.firstPos = 0;
    choice->maxBlock = BlockFor(kDataFilterLimit, uint32_t(rowBytes));
  } else {
    choice->kind = StandardFilterDelta;
    choice->params.kind = StandardFilterDelta;
    choice->params.channels = 3;
    choice->maxBlock = BlockFor(kDataFilterLimit, 3);
  }
  return true;
}

bool ChooseWave(const uint8_t* data, size_t available, uint64_t fileSize, FilterChoice* choice) {
  if (available < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4)) {
    return false;
  }
  uint32_t blockAlign = 0;
  bool pcm = false;
  size_t pos = 12;
  while (pos + 8 <= available) {
    uint32_t chunkSize = Le32(data + pos + 4);
    const uint8_t* body = data + pos + 8;
    if (std::memcmp(data + pos, "fmt ", 4) == 0 && pos + 8 + 16 <= available) {
      uint16_t format = Le16(body);
      uint16_t channels = Le16(body + 2);
      blockAlign = Le16(body + 12);
      uint16_t bits = Le16(body + 14);
      pcm = format == 1 && channels >= 1 && (bits == 8 || bits == 16) &&
            blockAlign == channels * (bits / 8);
    } else if (std::memcmp(data + pos, "data", 4) == 0) {
      if (!pcm || blockAlign == 0 || blockAlign > 32) return false;
      uint64_t start = pos + 8;
      if (start >= fileSize) return false;
      uint64_t length = chunkSize;
      if (length > fileSize - start) length = fileSize - start;
      choice->kind = StandardFilterAudio;
      choice->start = start;
      choice->length = length;
      choice->params.kind = StandardFilterAudio;
      choice->params.channels = blockAlign;
      choice->maxBlock = BlockFor(kDataFilterLimit, blockAlign);
      return length >= blockAlign;
    }
    pos += 8 + uint64_t(chunkSize) + (chunkSize & 1);
  }
  return false;
}

}  // namespace

uint32_t ChooseDeltaChannels(const uint8_t* data, size_t size) {
  if (size > kSampleSize) size = kSampleSize;
  if (size < 256) return 0;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  const double raw = Entropy(counts, size);
  // Data that is already well compressible by itself (text) rarely gains from deltas.
  if (raw < 2.0) return 0;
  double best = raw;
  uint32_t bestChannels = 0;
  for (uint32_t channels = 1; channels <= 32; channels++) {
    std::memset(counts, 0, sizeof(counts));
    for (size_t i = 0; i < size; i++) {
      uint8_t prev = i >= channels ? data[i - channels] : 0;
      counts[uint8_t(data[i] - prev)]++;
    }
    double e = Entropy(counts, size);
    // A larger channel count must win clearly, not by noise.
    if (e < best * 0.97) best = e, bestChannels = channels;
  }
  return best < raw * 0.8 ? bestChannels : 0;
}

FilterChoice ChooseFilter(const uint8_t* data, size_t available, uint64_t fileSize) {
  FilterChoice choice;
  if (available > fileSize) available = size_t(fileSize);
  if (ChooseExecutable(data, available, fileSize, &choice)) return choice;
  if (ChooseBitmap(data, available, fileSize, &choice)) return choice;
  if (ChooseWave(data, available, fileSize, &choice)) return choice;
  choice = FilterChoice();
  uint32_t channels = ChooseDeltaChannels(data, available);
  if (channels != 0) {
    choice = WholeFile(StandardFilterDelta, fileSize, kDataFilterLimit, channels);
    choice.params.channels = channels;
  }
  return choice;
}

FilterChoice RequestFilter(const FilterParameters& params, uint64_t fileSize) {
  FilterChoice choice;
  switch (params.kind) {
    case StandardFilterE8:
    case StandardFilterE8E9:
      choice = WholeFile(params.kind, fileSize, kExecutableFilterLimit, 1);
      break;
    case StandardFilterItanium:
      choice = WholeFile(params.kind, fileSize, kExecutableFilterLimit & ~15u, 16);
      break;
    case StandardFilterUpcase:
      // Folding can double a block; keep the folded block inside the limit.
      choice = WholeFile(params.kind, fileSize, kDataFilterLimit / 2, 1);
      break;
    case StandardFilterDelta:
    case StandardFilterAudio:
      if (params.channels == 0 || params.channels > kDataFilterLimit) return FilterChoice();
      choice = WholeFile(params.kind, fileSize, kDataFilterLimit, params.channels);
      break;
    case StandardFilterRgb:
      if (params.width < 6 || params.width % 3 != 0 || params.width > kDataFilterLimit) {
        return FilterChoice();
      }
      choice = WholeFile(params.kind, fileSize, kDataFilterLimit, params.width);
      break;
    default:
      return FilterChoice();
  }
  choice.params = params;
  return choice;
}

/*
 * Hands out blocks of the PPM model's memory in 38 size classes of 12-byte units. ReserveArena
 * gets the block, and Layout splits it into a text area at the bottom and a unit area above it.
 * The unit area's free gap is used from both ends: context units come off the top (highFree) and
 * other blocks come off the bottom (lowFree). Freed blocks go onto per-class singly linked lists
 * threaded through their first four bytes. When the list and the gap both fail, the slow path
 * merges adjacent free blocks (when its countdown reaches zero), splits a larger free block, or
 * takes units from the top of the text area. Every taker returns 0 when memory runs out.
 */
#include "decode/ppm_allocator.h"

#include "sys/large_block.h"

PpmAllocator::ClassTables::ClassTables() {
  int units = 0;
  int i = 0;
  // Sizes grow by 1 unit four times, by 2 four times, by 3 four times, then by 4 twenty-six times.
  // That gives 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28 … 128, which is 38 classes.
  static const int kSteps[4][2] = {{4, 1}, {4, 2}, {4, 3}, {26, 4}};
  for (const auto& group : kSteps) {
    for (int k = 0; k < group[0]; ++k) {
      units += group[1];
      classUnits[i++] = static_cast<uint8_t>(units);
    }
  }
  int c = 0;
  // classOf[n-1] is the smallest class that holds n units. One step of c per n is enough because
  // the class sizes rise strictly. Example: n = 5 and n = 6 both give class 4 (6 units).
  for (int n = 1; n <= 128; ++n) {
    if (classUnits[c] < n) ++c;
    classOf[n - 1] = static_cast<uint8_t>(c);
  }
}

const PpmAllocator::ClassTables& PpmAllocator::Tables() {
  static const ClassTables tables;
  return tables;
}

PpmAllocator::PpmAllocator() = default;

PpmAllocator::~PpmAllocator() { Discard(); }

bool PpmAllocator::ReserveArena(int megabytes) {
  uint32_t size = static_cast<uint32_t>(megabytes) << 20;
  if (base != nullptr && memorySize == size) return true;
  Discard();
  // Rounded down to whole units. One more unit is allocated above, so blockTop marks the start of
  // that zero-filled tail.
  uint32_t rounded = size / kUnitSize * kUnitSize;
  // Zero-filled once here and never cleared again: the model can read text bytes it never wrote,
  // and the merge step reads the stamp of the (never written) tail above the unit area. The
  // model reads all over the block, so it goes to large pages where the system has them.
  base = static_cast<uint8_t*>(AllocateLargeBlock(rounded + kUnitSize));
  if (base == nullptr) {
    memorySize = allocatedSize = blockTop = 0;
    return false;
  }
  memorySize = size;
  allocatedSize = rounded + kUnitSize;
  blockTop = rounded;
  return true;
}

void PpmAllocator::Discard() {
  FreeLargeBlock(base, allocatedSize);
  base = nullptr;
  memorySize = 0;
  allocatedSize = 0;
  blockTop = 0;
}

void PpmAllocator::Layout() {
  for (auto& head : freeHeads) head = 0;
  textPos = 0;
  // Seven eighths of the memory, in whole units, becomes the unit area on top, and the rest is
  // text. Example: 1 MB gives 917448 unit bytes and 131128 text bytes, so highFree starts at
  // 1048576.
  uint32_t unitBytes = kUnitSize * ((memorySize / 8 / kUnitSize) * 7);
  uint32_t textBytes = memorySize - unitBytes;
  unitFloor = lowFree = textLimit = textBytes;
  highFree = lowFree + unitBytes;
  mergeCountdown = 0;
}

int PpmAllocator::FreeListLength(int classIndex) const {
  int n = 0;
  // The cap ends the walk on a list that loops back on itself.
  for (uint32_t p = freeHeads[classIndex]; p != 0 && n < (1 << 26); p = Read32(p)) ++n;
  return n;
}

uint32_t PpmAllocator::TakeContextUnit() {
  if (highFree != lowFree) {
    highFree -= kUnitSize;
    return highFree;
  }
  if (freeHeads[0] != 0) return PopFree(0);
  return TakeUnitsSlow(0);
}

uint32_t PpmAllocator::TakeUnits(int classIndex) {
  if (freeHeads[classIndex] != 0) return PopFree(classIndex);
  uint32_t bytes = kUnitSize * ClassUnits(classIndex);
  // Other classes bump from the low end of the gap.
  if (highFree - lowFree >= bytes) {
    uint32_t block = lowFree;
    lowFree += bytes;
    return block;
  }
  return TakeUnitsSlow(classIndex);
}

uint32_t PpmAllocator::TakeUnitsSlow(int classIndex) {
  // A merge runs when the countdown is zero, as it is after Layout. It then waits for 255 more
  // misses that reach the text-area step.
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    Coalesce();
    if (freeHeads[classIndex] != 0) return PopFree(classIndex);
  }
  for (int i = classIndex + 1; i < kClassCount; ++i) {
    if (freeHeads[i] != 0) {
      uint32_t block = PopFree(i);
      CarveBlock(block, i, classIndex);
      return block;
    }
  }
  --mergeCountdown;
  uint32_t bytes = kUnitSize * ClassUnits(classIndex);
  // The block is cut from the top of the text area, which lowers both textLimit and unitFloor.
  // This happens only while more than the block's size lies between textPos and the limit.
  if (textLimit - textPos > bytes) {
    textLimit -= bytes;
    unitFloor -= bytes;
    return unitFloor;
  }
  return 0;
}

void PpmAllocator::CarveBlock(uint32_t block, int fromClass, int toClass) {
  // The tail after the kept units is freed either as one exact class or as the next smaller class
  // plus the exact remainder. Example: cutting 12 units to 3 leaves 9; the sizes around 9 are 8
  // and 10, so 8 units and then 1 unit are freed.
  int d = ClassUnits(fromClass) - ClassUnits(toClass);
  uint32_t rest = block + kUnitSize * ClassUnits(toClass);
  int c = ClassOf(d);
  if (ClassUnits(c) != d) {
    --c;
    PushFree(rest, c);
    rest += kUnitSize * ClassUnits(c);
    d -= ClassUnits(c);
  }
  PushFree(rest, ClassOf(d));
}

uint32_t PpmAllocator::GrowBlock(uint32_t block, int units) {
  int oldClass = ClassOf(units);
  // units is the count in use, and the block stays where it is while one more unit still fits its
  // class. On failure the result is 0 and the old block is left as it was.
  if (oldClass == ClassOf(units + 1)) return block;
  uint32_t grown = TakeUnits(ClassOf(units + 1));
  if (grown != 0) {
    std::memcpy(base + grown, base + block, kUnitSize * units);
    PushFree(block, oldClass);
  }
  return grown;
}

uint32_t PpmAllocator::ShrinkBlock(uint32_t block, int oldUnits, int newUnits) {
  int fromClass = ClassOf(oldUnits);
  int toClass = ClassOf(newUnits);
  if (fromClass == toClass) return block;
  // If a free block of the smaller class is ready, it takes the data and the whole old block is
  // freed. Otherwise the old block is split in place.
  if (freeHeads[toClass] != 0) {
    uint32_t smaller = PopFree(toClass);
    std::memcpy(base + smaller, base + block, kUnitSize * newUnits);
    PushFree(block, fromClass);
    return smaller;
  }
  CarveBlock(block, fromClass, toClass);
  return block;
}

void PpmAllocator::ReleaseBlock(uint32_t block, int units) { PushFree(block, ClassOf(units)); }

// While merging, a free block starts with: stamp (16 bits, 0xFFFF), unit count (16 bits), next
// and previous offsets of a circular list whose anchor lives outside the block.
void PpmAllocator::Coalesce() {
  constexpr uint32_t kAnchor = 0xFFFFFFFFu;
  uint32_t anchorNext = kAnchor, anchorPrev = kAnchor;
  auto next = [&](uint32_t p) { return p == kAnchor ? anchorNext : Read32(p + 4); };
  auto prev = [&](uint32_t p) { return p == kAnchor ? anchorPrev : Read32(p + 8); };
  auto setNext = [&](uint32_t p, uint32_t v) {
    if (p == kAnchor) anchorNext = v; else Write32(p + 4, v);
  };
  auto setPrev = [&](uint32_t p, uint32_t v) {
    if (p == kAnchor) anchorPrev = v; else Write32(p + 8, v);
  };
  auto unlink = [&](uint32_t p) {
    uint32_t n = next(p), q = prev(p);
    setNext(q, n);
    setPrev(n, q);
  };

  // Breaks any 0xFFFF stamp left at the start of the unused gap, so a free block ending at lowFree
  // cannot merge into the gap.
  if (lowFree != highFree) base[lowFree] = 0;

  for (int i = 0; i < kClassCount; ++i) {
    while (freeHeads[i] != 0) {
      uint32_t p = PopFree(i);
      uint32_t first = anchorNext;
      Write32(p + 4, first);
      Write32(p + 8, kAnchor);
      setPrev(first, p);
      anchorNext = p;
      Write16(p, 0xFFFF);
      Write16(p + 2, static_cast<uint16_t>(ClassUnits(i)));
    }
  }

  for (uint32_t p = anchorNext; p != kAnchor; p = next(p)) {
    for (;;) {
      uint32_t units = Read16(p + 2);
      uint32_t neighbour = p + units * kUnitSize;
      // Merging stops at memory not stamped free. The zero-filled tail unit above blockTop ends it
      // at the top of the block, and the merged count must fit 16 bits.
      if (neighbour + 4 > allocatedSize || Read16(neighbour) != 0xFFFF) break;
      uint32_t more = Read16(neighbour + 2);
      uint32_t sum = units + more;
      if (more == 0 || sum >= 0x10000) break;  // a zero count never comes from a free list
      unlink(neighbour);
      Write16(p + 2, static_cast<uint16_t>(sum));
    }
  }

  while (anchorNext != kAnchor) {
    uint32_t p = anchorNext;
    unlink(p);
    int n = Read16(p + 2);
    // Merged runs go back as 128-unit blocks. The rest goes back as one exact class, or as the
    // next smaller class plus a leftover k. Because k is below the step between neighbouring sizes
    // (at most 4), class k - 1 is exactly k units. Example: 9 units become 8 and 1.
    for (; n > 128; n -= 128, p += 128 * kUnitSize) PushFree(p, kClassCount - 1);
    int c = ClassOf(n);
    if (ClassUnits(c) != n) {
      --c;
      int k = n - ClassUnits(c);
      PushFree(p + (n - k) * kUnitSize, k - 1);
    }
    PushFree(p, c);
  }
}

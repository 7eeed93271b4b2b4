// The PPM model's memory: one block holding a text area that grows up from the bottom and a unit
// area above it, carved into 12-byte units with 38 size classes and per-class free lists.
// Everything inside the block is addressed by 32-bit offsets from its base; offset 0 is the null
// value (the text area starts there, but no unit or text link is ever at offset 0).
#pragma once
#include <cstdint>
#include <cstring>

class PpmAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClassCount = 38;

  PpmAllocator();
  ~PpmAllocator();
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;

  // Makes sure a block of megabytes MB exists. The same size keeps the block and its contents;
  // another size replaces it by a zero-filled one. False when the memory cannot be had.
  bool ReserveArena(int megabytes);
  void Discard();
  void Layout();

  uint32_t TakeContextUnit();
  uint32_t TakeUnits(int classIndex);
  uint32_t GrowBlock(uint32_t block, int units);
  uint32_t ShrinkBlock(uint32_t block, int oldUnits, int newUnits);
  void ReleaseBlock(uint32_t block, int units);

  uint8_t* Base() const { return base; }
  uint32_t MemorySize() const { return memorySize; }
  uint32_t AllocatedSize() const { return allocatedSize; }
  uint32_t BlockTop() const { return blockTop; }

  static int ClassUnits(int classIndex) { return Tables().classUnits[classIndex]; }
  static int ClassOf(int units) { return Tables().classOf[units - 1]; }

  // The text area; the model appends symbols at textPos.
  uint32_t textPos = 0;
  uint32_t textLimit = 0;
  uint32_t unitFloor = 0;
  uint32_t lowFree = 0;
  uint32_t highFree = 0;

  // Introspection for tests.
  uint32_t FreeListHead(int classIndex) const { return freeHeads[classIndex]; }
  int FreeListLength(int classIndex) const;
  uint8_t mergeCountdown = 0;

 private:
  struct ClassTables {
    uint8_t classUnits[kClassCount];
    uint8_t classOf[128];
    ClassTables();
  };
  static const ClassTables& Tables();

  uint32_t Read32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  void Write32(uint32_t at, uint32_t v) { std::memcpy(base + at, &v, 4); }
  uint16_t Read16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, base + at, 2);
    return v;
  }
  void Write16(uint32_t at, uint16_t v) { std::memcpy(base + at, &v, 2); }

  void PushFree(uint32_t block, int classIndex) {
    Write32(block, freeHeads[classIndex]);
    freeHeads[classIndex] = block;
  }
  uint32_t PopFree(int classIndex) {
    uint32_t block = freeHeads[classIndex];
    freeHeads[classIndex] = Read32(block);
    return block;
  }

  uint32_t TakeUnitsSlow(int classIndex);
  void CarveBlock(uint32_t block, int fromClass, int toClass);
  void Coalesce();

  uint8_t* base = nullptr;
  uint32_t memorySize = 0;
  uint32_t allocatedSize = 0;
  uint32_t blockTop = 0;
  uint32_t freeHeads[kClassCount] = {};
};

/*
 * Feeds hand-made PPM block headers from an in-memory source through PpmDecoder::BeginBlock and
 * checks the order, arena size, escape byte and number of bytes read. The second test chains four
 * headers in one buffer, so each call depends on the model the call before it left behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "decode/ppm_decoder.h"
#include "support/ppm_stream.h"

namespace {

struct HeaderCase {
  std::vector<uint8_t> bytes;
  bool ok;
  int order;
  uint32_t memory;
  int32_t command;
};

TEST(PpmHeaderTest, FlagsOrderMemoryAndEscapeByte) {
  // Only 0xE5 has the 0x40 bit, and only it is followed by an escape byte, whose 7 lands in
  // command. The low five bits are the order code. The byte after the flags plus one is the arena
  // in MB, so 0x03 is 4 MB and 0xFF is 256 MB.
  const HeaderCase cases[] = {
      {{0xE5, 0x00, 0x07, 0, 0, 0, 0}, true, 6, 1u << 20, 7},
      {{0xBF, 0x03, 0, 0, 0, 0}, true, 64, 4u << 20, 2},
      {{0xB0, 0x00, 0, 0, 0, 0}, true, 19, 1u << 20, 2},
      {{0xAF, 0x00, 0, 0, 0, 0}, true, 16, 1u << 20, 2},
      {{0xA1, 0xFF, 0, 0, 0, 0}, true, 2, 256u << 20, 2},
  };
  for (const auto& c : cases) {
    PpmMemorySource src{&c.bytes, 0};
    PpmDecoder d;
    d.SetInput(&PpmMemorySource::Read, &src);
    int32_t command = 2;
    EXPECT_EQ(d.BeginBlock(&command), c.ok);
    EXPECT_EQ(d.model.modelOrder, c.order);
    EXPECT_EQ(d.model.Allocator().MemorySize(), c.memory);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(src.pos, c.bytes.size());
  }
  for (int code = 0; code < 32; ++code) {
    // Codes up to 15 give code + 1, and each step above that adds 3, so code 16 gives 19 and code
    // 31 gives 64.
    int expected = code + 1 <= 16 ? code + 1 : 16 + (code + 1 - 16) * 3;
    EXPECT_EQ(PpmDecoder::OrderFromCode(code), expected);
  }
}

TEST(PpmHeaderTest, OrderOneFreesMemoryAndContinuationNeedsAModel) {
  std::vector<uint8_t> bytes = {0xA5, 0x00, 0, 0, 0, 0,   // order 6, 1 MB
                                0x80, 0, 0, 0, 0,         // continue
                                0xA0, 0x00, 0, 0, 0, 0,   // order 1: drop the model
                                0x80, 0, 0, 0, 0};        // nothing to continue
  PpmMemorySource src{&bytes, 0};
  PpmDecoder d;
  d.SetInput(&PpmMemorySource::Read, &src);
  int32_t command = 2;
  ASSERT_TRUE(d.BeginBlock(&command));
  uint8_t* block = d.model.Allocator().Base();
  block[d.model.Allocator().textPos + 5] = 0x33;
  uint32_t context = d.model.currentContext;
  // 0x80 lacks the 0x20 bit, so no memory byte follows, and the arena, its bytes and the current
  // context must all carry over unchanged.
  ASSERT_TRUE(d.BeginBlock(&command));
  EXPECT_EQ(d.model.Allocator().Base(), block);
  EXPECT_EQ(block[d.model.Allocator().textPos + 5], 0x33);
  EXPECT_EQ(d.model.currentContext, context);
  EXPECT_FALSE(d.BeginBlock(&command));
  EXPECT_EQ(d.model.Allocator().MemorySize(), 0u);
  EXPECT_EQ(d.model.Allocator().Base(), nullptr);
  EXPECT_FALSE(d.BeginBlock(&command));
  // The third header fills bytes 11 to 16, so position 18 lies just past the fourth header's flag
  // byte.
  EXPECT_EQ(src.pos, 18u);  // no escape byte or coder bytes read after the refusal
  EXPECT_EQ(d.DecodeByte(), -1);
}

}  // namespace

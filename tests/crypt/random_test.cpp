/*
 * Checks that SystemRandom fills two 32-byte buffers with differing, not-all-zero bytes and
 * accepts a zero-length request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sys/random.h"

TEST(SystemRandom, FillsBuffersThatDiffer) {
  uint8_t a[32] = {}, b[32] = {}, zero[32] = {};
  ASSERT_TRUE(SystemRandom(a, sizeof(a)));
  ASSERT_TRUE(SystemRandom(b, sizeof(b)));
  EXPECT_NE(0, memcmp(a, b, 32));
  EXPECT_NE(0, memcmp(a, zero, 32));
  EXPECT_TRUE(SystemRandom(a, 0));
}

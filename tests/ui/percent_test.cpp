/*
 * Checks Percent on a table of done/total pairs: a zero total gives 0, done above total is capped
 * at 100, results round down (1/3 gives 33), and large 32-bit values do not overflow.
 */
#include <gtest/gtest.h>

#include "ui/percent.h"

TEST(Percent, Rules) {
  struct Case { uint32_t done, total; int expected; };
  const Case cases[] = {
      {3000000, 6000000, 50}, {5, 0, 0}, {7, 5, 100}, {0, 10, 0}, {1, 3, 33},
      {1000000, 1000000, 100},
      {4000000000u, 4294967295u, 93},  // no 32-bit overflow of done * 100
      {1000001, 255, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(Percent(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

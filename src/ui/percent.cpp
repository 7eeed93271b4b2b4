/*
 * Integer progress percentage: 7 of 9 gives 700 / 9 = 77.
 */
#include "ui/percent.h"

int Percent(uint32_t done, uint32_t total) {
  if (total == 0) return 0;
  if (done > total) return 100;
  return int(uint64_t(done) * 100u / total);
}

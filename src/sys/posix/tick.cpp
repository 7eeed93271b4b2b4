/*
 * Gives a monotonic millisecond tick and a sleep; the tick wraps modulo 2^32, so only differences
 * between ticks are meaningful.
 */
#include "sys/tick.h"

#include <time.h>

uint32_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void SysSleep(uint32_t milliseconds) {
  timespec ts;
  ts.tv_sec = time_t(milliseconds / 1000);
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

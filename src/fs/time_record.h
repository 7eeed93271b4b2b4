// Broken-down local times and the conversions between them, the system's file times and the
// DOS date-time format of archive headers.
#pragma once
#include <cstdint>

// A local time. year 0 stands for an absent time.
struct TimeRecord {
  int32_t year = 0;
  int32_t month = 0;    // 1..12
  int32_t day = 0;      // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t ticks = 0;    // fraction of the second in 100 ns units
  int32_t weekday = 0;  // 0 = Sunday
  int32_t yearDay = 0;  // 0-based day of the year

  bool IsSet() const { return year != 0; }
  void Clear() { *this = TimeRecord(); }
};

// File times are 100 ns units since 1601-01-01 UTC.
TimeRecord FromFileTime(uint64_t fileTime);
uint64_t ToFileTime(const TimeRecord& record);

uint32_t EncodeDosTime(const TimeRecord& record);
TimeRecord DecodeDosTime(uint32_t value);

bool IsLeapYear(int32_t year);

/*
 * Converts between the system's file times and local TimeRecord values, and packs and unpacks the
 * DOS date-time of archive headers. Dates pass through a count of days since 1970, computed with
 * 400-year-era arithmetic and shifted by the 1601-to-1970 day offset. The system does the
 * UTC-to-local step in each direction.
 */
#include "fs/time_record.h"

#include "sys/fileinfo.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400ull;
constexpr int32_t kDays1601To1970 = 134774;

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int DaysInMonth(int year, int month) {
  return (month == 2 && IsLeapYear(year)) ? 29 : kMonthDays[month - 1];
}

// Day counts here stay within 32 bits: a file time spans under 2^25 days, and the years the
// system accepts end in 30827. (32-bit arithmetic also keeps the 32-bit builds from calling the
// compiler's 64-bit division routines.)

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int32_t DaysFromCivil(int32_t y, int m, int d) {
  // January and February count as months 13 and 14 of the year before, so a leap day is the last
  // day of its counted year; each 400-year era holds 146097 days. Example: 1970-01-01 gives y
  // 1969, era 4, year of era 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  int32_t era = (y >= 0 ? y : y - 399) / 400;
  int32_t yoe = y - era * 400;
  int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int32_t z, int32_t* year, int32_t* month, int32_t* day) {
  z += 719468;
  int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  int32_t doe = z - era * 146097;
  int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int32_t y = yoe + era * 400;
  int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int32_t mp = (5 * doy + 2) / 153;
  int32_t d = doy - (153 * mp + 2) / 5 + 1;
  int32_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = y + (m <= 2);
  *month = m;
  *day = d;
}

}  // namespace

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

TimeRecord FromFileTime(uint64_t fileTime) {
  uint64_t local = fileTime;
  // When the system cannot convert, the UTC value is shown as if it were local.
  if (!SysUtcToLocalFileTime(fileTime, &local)) local = fileTime;
  TimeRecord r;
  const int32_t days = int32_t(local / kTicksPerDay);
  const uint64_t inDay = local - uint64_t(days) * kTicksPerDay;
  CivilFromDays(days - kDays1601To1970, &r.year, &r.month, &r.day);
  const uint32_t seconds = uint32_t(inDay / kTicksPerSecond);
  r.hour = int32_t(seconds / 3600);
  r.minute = int32_t(seconds / 60 % 60);
  r.second = int32_t(seconds % 60);
  r.ticks = int32_t(inDay - uint64_t(seconds) * kTicksPerSecond);
  r.weekday = int32_t((days + 1) % 7);  // 1601-01-01 was a Monday
  r.yearDay = r.day - 1;
  for (int m = 1; m < r.month; m++) r.yearDay += DaysInMonth(r.year, m);
  return r;
}

uint64_t ToFileTime(const TimeRecord& r) {
  // Fields the system would refuse give no time at all.
  if (r.year < 1601 || r.year > 30827 || r.month < 1 || r.month > 12 || r.day < 1 ||
      r.day > DaysInMonth(r.year, r.month) || r.hour < 0 || r.hour > 23 || r.minute < 0 ||
      r.minute > 59 || r.second < 0 || r.second > 59 || r.ticks < 0 ||
      uint64_t(r.ticks) >= kTicksPerSecond) {
    // Refused fields return 0, the same value as a failed local-to-UTC conversion below.
    return 0;
  }
  const int32_t days = DaysFromCivil(r.year, r.month, r.day) + kDays1601To1970;
  uint64_t local = uint64_t(days) * kTicksPerDay +
                   uint64_t(r.hour * 3600 + r.minute * 60 + r.second) * kTicksPerSecond +
                   uint64_t(r.ticks);
  uint64_t utc = local;
  if (!SysLocalToUtcFileTime(local, &utc)) return 0;
  return utc;
}

// From the top bit: 7 bits for years since 1980, then 4 for the month, 5 for the day, 5 for the
// hour, 6 for the minute and 5 for the halved seconds, so odd seconds round down. Example:
// 2000-01-01 00:00:00 encodes as 20 << 25 | 1 << 21 | 1 << 16.
uint32_t EncodeDosTime(const TimeRecord& r) {
  return (uint32_t(r.year - 1980) << 25) | (uint32_t(r.month) << 21) | (uint32_t(r.day) << 16) |
         (uint32_t(r.hour) << 11) | (uint32_t(r.minute) << 5) | uint32_t(r.second / 2);
}

// No field is checked, and weekday and yearDay stay 0; a value of 0 gives year 1980 with month and
// day 0.
TimeRecord DecodeDosTime(uint32_t value) {
  TimeRecord r;
  r.second = int32_t(value & 0x1F) * 2;
  r.minute = int32_t((value >> 5) & 0x3F);
  r.hour = int32_t((value >> 11) & 0x1F);
  r.day = int32_t((value >> 16) & 0x1F);
  r.month = int32_t((value >> 21) & 0x0F);
  r.year = int32_t(value >> 25) + 1980;
  r.ticks = 0;
  return r;
}

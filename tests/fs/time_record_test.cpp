#include "fs/time_record.h"

#include <gtest/gtest.h>

namespace {

TimeRecord Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int ticks = 0) {
  TimeRecord t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.ticks = ticks;
  return t;
}

void ExpectFields(const TimeRecord& got, const TimeRecord& want) {
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.minute, want.minute);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.ticks, want.ticks);
}

TEST(DosTime, EncodeAndDecode) {
  struct Case { TimeRecord fields; uint32_t dos; TimeRecord decoded; } cases[] = {
      {Fields(2006, 3, 15, 12, 34, 56), 0x346F645Cu, Fields(2006, 3, 15, 12, 34, 56)},
      // Two-second resolution: the odd second is dropped.
      {Fields(2006, 3, 15, 12, 34, 57), 0x346F645Cu, Fields(2006, 3, 15, 12, 34, 56)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(EncodeDosTime(c.fields), c.dos);
    ExpectFields(DecodeDosTime(c.dos), c.decoded);
  }
}

// Local fields through the file time and back, with the derived day of the year and weekday.
TEST(FileTime, LocalFieldsRoundTrip) {
  struct Case { TimeRecord fields; int yearDay; int weekday; } cases[] = {
      {Fields(2024, 2, 29, 10, 20, 30, 2500000), 31 + 28, 4},  // a Thursday
      {Fields(2023, 12, 31, 12), 364, 0},                      // a Sunday
      {Fields(2000, 12, 31, 12), 365, 0},                      // leap year: one day more
      // The ends of the range the system accepts (a day in, for any time zone).
      {Fields(1601, 1, 2, 12), 1, 2},                          // a Tuesday
      {Fields(30827, 12, 30, 23, 59, 59, 9999999), 363, 4},   // a Thursday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.year);
    uint64_t ft = ToFileTime(c.fields);
    ASSERT_NE(ft, 0u);
    TimeRecord back = FromFileTime(ft);
    ExpectFields(back, c.fields);
    EXPECT_EQ(back.yearDay, c.yearDay);
    EXPECT_EQ(back.weekday, c.weekday);
    EXPECT_EQ(ToFileTime(back), ft);
  }
}

TEST(FileTime, RefusesImpossibleFields) {
  EXPECT_EQ(ToFileTime(DecodeDosTime(0)), 0u);  // month 0, day 0
  EXPECT_EQ(ToFileTime(Fields(2023, 2, 29)), 0u);
}

TEST(FileTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
}

}  // namespace

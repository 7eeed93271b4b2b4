#include "fs/time_record.h"

#include <gtest/gtest.h>

namespace {

TEST(DosTime, EncodeAndDecode) {
  TimeRecord t;
  t.year = 2006;
  t.month = 3;
  t.day = 15;
  t.hour = 12;
  t.minute = 34;
  t.second = 56;
  EXPECT_EQ(EncodeDosTime(t), 0x346F645Cu);
  t.second = 57;  // two-second resolution
  EXPECT_EQ(EncodeDosTime(t), 0x346F645Cu);
  TimeRecord d = DecodeDosTime(0x346F645C);
  EXPECT_EQ(d.year, 2006);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.minute, 34);
  EXPECT_EQ(d.second, 56);
  EXPECT_EQ(d.ticks, 0);
}

TEST(FileTime, LocalFieldsRoundTrip) {
  // 2024-02-29 10:20:30.25 local, through the file time and back.
  TimeRecord t;
  t.year = 2024;
  t.month = 2;
  t.day = 29;
  t.hour = 10;
  t.minute = 20;
  t.second = 30;
  t.ticks = 2500000;
  uint64_t ft = ToFileTime(t);
  ASSERT_NE(ft, 0u);
  TimeRecord back = FromFileTime(ft);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.hour, 10);
  EXPECT_EQ(back.minute, 20);
  EXPECT_EQ(back.second, 30);
  EXPECT_EQ(back.ticks, 2500000);
  EXPECT_EQ(back.yearDay, 31 + 28);
  EXPECT_EQ(back.weekday, 4);  // a Thursday
  EXPECT_EQ(ToFileTime(back), ft);
}

TEST(FileTime, YearDayCountsLeapFebruary) {
  TimeRecord t;
  t.year = 2023;
  t.month = 12;
  t.day = 31;
  t.hour = 12;
  EXPECT_EQ(FromFileTime(ToFileTime(t)).yearDay, 364);
  t.year = 2000;
  EXPECT_EQ(FromFileTime(ToFileTime(t)).yearDay, 365);
}

TEST(FileTime, RefusesImpossibleFields) {
  TimeRecord zero = DecodeDosTime(0);  // month 0, day 0
  EXPECT_EQ(ToFileTime(zero), 0u);
  TimeRecord feb30;
  feb30.year = 2023;
  feb30.month = 2;
  feb30.day = 29;
  EXPECT_EQ(ToFileTime(feb30), 0u);
}

TEST(FileTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
}

}  // namespace

/*
 * Checks the conversion between calendar dates and day numbers, where day 0 is 1 January 1600,
 * along with the rules it rests on: leap years, month lengths and the window for two-digit years.
 * Fixed tables pin known values and edges, and a walk through every valid day compares both
 * directions with a running count and with a second algorithm from the test support. The two
 * directions differ in range: a date must lie in 1600-3999 to get a number, but numbers outside
 * that range still turn into dates.
 */
#include "calendar/day_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/tantzen_dates.h"

namespace kestro {
namespace {

// A start-up year for tests whose years are all given in full, where the
// window does not apply.
constexpr int kAnyStartup = 2026;

using test_support::TantzenCivilDate;
using test_support::TantzenDayNumber;

// The oracle's date, as the calendar gives dates.
CalendarDate TantzenInverse(std::int64_t n) {
  const test_support::TantzenDate date = TantzenCivilDate(n);
  return CalendarDate{static_cast<int>(date.day), static_cast<int>(date.month),
                      static_cast<int>(date.year)};
}

// Comparing field by field makes a failure name the part that is wrong; loops add a SCOPED_TRACE
// to tell which case it was.
void ExpectSameDate(const CalendarDate& actual, const CalendarDate& expected) {
  EXPECT_EQ(actual.day, expected.day);
  EXPECT_EQ(actual.month, expected.month);
  EXPECT_EQ(actual.year, expected.year);
}

struct KnownDay {
  CalendarDate date;
  DateNumber number;
};

TEST(DayNumberTest, KnownDatesInBothDirections) {
  // 1600 is a leap year, so 29 February is day 59 (31 + 28) and 1 March day 60. 1 January 2000 is
  // one full cycle of 400 years on: 400 * 365 + 97 leap days = 146097.
  const KnownDay cases[] = {
      {{1, 1, 1600}, 0},       {{31, 1, 1600}, 30},
      {{1, 2, 1600}, 31},      {{29, 2, 1600}, 59},
      {{1, 3, 1600}, 60},      {{1, 1, 1900}, 109573},
      {{2, 7, 1991}, 142992},  {{1, 8, 1991}, 143022},
      {{29, 2, 1996}, 144695}, {{31, 12, 1999}, 146096},
      {{1, 1, 2000}, 146097},  {{29, 2, 2000}, 146156},
      {{1, 1, 2100}, 182622},  {{31, 12, 3999}, 876581},
  };
  for (const KnownDay& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(
        DateFromCalendar(c.date.day, c.date.month, c.date.year, kAnyStartup),
        c.number);
    ExpectSameDate(CalendarFromDate(c.number), c.date);
  }
}

TEST(DayNumberTest, EveryValidDayInOrderMatchesTheOracle) {
  DateNumber expected = 0;
  for (int year = 1600; year <= 3999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // The walk takes its month ends from MonthLength, so a wrong length there would put the
      // running count out of step with the second algorithm.
      const int length = MonthLength(month, year, kAnyStartup);
      for (int day = 1; day <= length; ++day, ++expected) {
        const DateNumber number =
            DateFromCalendar(day, month, year, kAnyStartup);
        const CalendarDate back = CalendarFromDate(expected);
        // The number is checked against both the count and the second algorithm, and the way back
        // against the loop's own date. The first mismatch ends the test.
        if (number != expected ||
            number != TantzenDayNumber(day, month, year) || back.day != day ||
            back.month != month || back.year != year) {
          FAIL() << year << "-" << month << "-" << day << " gives " << number
                 << ", day " << expected << " gives " << back.year << "-"
                 << back.month << "-" << back.day;
        }
      }
    }
  }
  // 2400 years are six cycles of 146097 days, which makes 876581 the last valid number.
  EXPECT_EQ(expected, 876582);
}

TEST(DayNumberTest, NumbersBeyondTheRangeContinueTheCycle) {
  constexpr std::int64_t kMax = std::numeric_limits<DateNumber>::max();
  // The counter is 64 bits wide so that the step past kMax ends the loop instead of overflowing.
  for (std::int64_t n = 876582; n <= kMax; n += 7'919'311) {
    SCOPED_TRACE(n);
    ExpectSameDate(CalendarFromDate(static_cast<DateNumber>(n)),
                   TantzenInverse(n));
  }
  ExpectSameDate(CalendarFromDate(876582), {1, 1, 4000});
  // The stride need not land on the largest number, so it is checked by itself.
  ExpectSameDate(CalendarFromDate(static_cast<DateNumber>(kMax)),
                 TantzenInverse(kMax));
}

TEST(DayNumberTest, NumbersBelowDayZeroGoBackBefore1600) {
  // The invalid number gives an all-zero date, not a day of 1599, so callers can tell it from a
  // real one.
  ExpectSameDate(CalendarFromDate(kInvalidDate), {0, 0, 0});
  ExpectSameDate(CalendarFromDate(-2), {30, 12, 1599});
  // One cycle of 400 years before day 0 is 1 January 1200, and the number below it must step back
  // into 1199.
  ExpectSameDate(CalendarFromDate(-146097), {1, 1, 1200});
  ExpectSameDate(CalendarFromDate(-146098), {31, 12, 1199});
  const CalendarDate lowest =
      CalendarFromDate(std::numeric_limits<DateNumber>::min());
  // At the lowest number only bounds are checked: the year must be far in the past, and month and
  // day must not fall to zero or below.
  EXPECT_LT(lowest.year, -5'000'000);
  EXPECT_GE(lowest.month, 1);
  EXPECT_GE(lowest.day, 1);
}

struct Invalid {
  int day;
  int month;
  int year;
};

TEST(DayNumberTest, DatesThatAreNotRealAreInvalid) {
  // No year here is in 0-99, so the window changes none of them: 100 is the year 100 and out of
  // range. The other rows break the day or month limits, or ask for 29 February in 1900 and 2100,
  // which are not leap years.
  const Invalid cases[] = {
      {31, 12, 1599}, {1, 1, 4000},    {29, 2, 1900}, {29, 2, 2100},
      {0, 1, 1991},   {1, 0, 1991},    {1, 13, 1991}, {32, 1, 1991},
      {31, 4, 1991},  {-1, 1, 1991},   {1, -1, 1991}, {1, 1, -1},
      {1, 1, 100},    {1, 1, 1000000},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.year << "-" << c.month << "-" << c.day);
    // The check and the conversion must agree, so both are asked about each date.
    EXPECT_FALSE(ValidCalendarDate(c.day, c.month, c.year, kAnyStartup));
    EXPECT_EQ(DateFromCalendar(c.day, c.month, c.year, kAnyStartup),
              kInvalidDate);
  }
}

TEST(DayNumberTest, LeapYears) {
  // The year is taken as it stands, with no window: 0 is the year 0, a leap year as a multiple of
  // 400. The rule also holds for negative years.
  const struct {
    int year;
    bool leap;
  } cases[] = {{1600, true}, {1700, false}, {1900, false}, {1991, false},
               {1996, true}, {2000, true},  {2024, true},  {2100, false},
               {2400, true}, {0, true},     {-4, true},    {-1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(LeapYear(c.year), c.leap) << c.year;
  }
}

TEST(DayNumberTest, MonthLengths) {
  // A month outside 1-12 has length 0, so a day loop up to that length runs no times.
  const struct {
    int month;
    int year;
    int startup;
    int length;
  } cases[] = {
      {1, 1991, kAnyStartup, 31},
      {4, 1991, kAnyStartup, 30},
      {2, 1991, kAnyStartup, 28},
      {2, 1996, kAnyStartup, 29},
      {12, 1991, kAnyStartup, 31},
      {0, 1991, kAnyStartup, 0},
      {13, 1991, kAnyStartup, 0},
      {-2, 1991, kAnyStartup, 0},
      // Year 00 is 2000 (a leap year) for a start-up in 2026 and 1900 (not
      // one) for a start-up in 1919, whose window ends in 1938.
      {2, 0, 2026, 29},
      {2, 0, 1919, 28},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonthLength(c.month, c.year, c.startup), c.length)
        << c.month << "/" << c.year << " from " << c.startup;
  }
}

TEST(DayNumberTest, TwoDigitYearsFollowTheStartupWindow) {
  // The window runs from startup - 80 to startup + 19: 1946-2045 for 2026,
  // 1911-2010 for 1991, 2000-2099 for 2080, 1999-2098 for 2079.
  const struct {
    // 45 from 2026 is 2045, the window's last year, and 46 wraps to its first, 1946. Only 0-99 is
    // moved into the window; 100, -1 and 1991 come back unchanged.
    int year;
    int startup;
    int full;
  } cases[] = {
      {0, 2026, 2000},  {45, 2026, 2045}, {46, 2026, 1946}, {99, 2026, 1999},
      {91, 2026, 1991}, {0, 1991, 2000},  {10, 1991, 2010}, {11, 1991, 1911},
      {99, 1991, 1999}, {0, 2080, 2000},  {99, 2080, 2099}, {99, 2079, 1999},
      {98, 2079, 2098}, {100, 2026, 100}, {-1, 2026, -1},   {1991, 2026, 1991},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowYear(c.year, c.startup), c.full)
        << c.year << " from " << c.startup;
  }
}

TEST(DayNumberTest, TwoDigitYearsGiveWindowedDayNumbers) {
  // Numbers re-derived for the window: 00 is 2000 from 2026 and 2080 but
  // 2100 from 2081 (window 2001-2100), and 1900 from 1919 (1839-1938), so
  // 29 February 00 exists only where 00 is 2000; 99 is 2099 from 2080.
  const struct {
    // From 2026, 31 December 99 is 146096 and 1 January 00 is 146097, so two-digit dates keep
    // their order over the century's end.
    int day;
    int month;
    int year;
    int startup;
    DateNumber number;
  } cases[] = {
      {1, 1, 0, 2026, 146097},        {31, 12, 99, 2026, 146096},
      {29, 2, 0, 2026, 146156},       {1, 1, 0, 1991, 146097},
      {31, 12, 99, 1991, 146096},     {29, 2, 0, 1991, 146156},
      {1, 1, 0, 2081, 182622},        {29, 2, 0, 2081, kInvalidDate},
      {31, 12, 99, 2080, 182621},     {1, 1, 0, 1919, 109573},
      {29, 2, 0, 1919, kInvalidDate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateFromCalendar(c.day, c.month, c.year, c.startup), c.number)
        << c.month << "/" << c.day << "/" << c.year << " from " << c.startup;
  }
}

TEST(DayNumberTest, ShiftDate) {
  // Only the starting date must be valid, from 0 to 876581; the result may leave that range, as 0
  // - 30 = -30 does. A start outside it gives the invalid date even where the sum would be valid:
  // 876582 - 1 is not 876581.
  const struct {
    DateNumber date;
    int days;
    DateNumber shifted;
  } cases[] = {
      {143022, -30, 142992},   {143022, 0, 143022},
      {143022, 32767, 175789}, {0, -30, -30},
      {876581, 1, 876582},     {kInvalidDate, 5, kInvalidDate},
      {-2, 5, kInvalidDate},   {876582, -1, kInvalidDate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShiftDate(c.date, c.days), c.shifted)
        << c.date << " by " << c.days;
  }
}

}  // namespace
}  // namespace kestro

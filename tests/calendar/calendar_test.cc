/*
 * Checks that date texts read by a picture give the right day numbers, and that today's date and
 * the seconds of the day follow the clock. Each test but the last sets up a FakeClock and then a
 * Calendar over it. The calendar takes its startup month and year from the clock while it is
 * built, so the clock must hold the right date before that. Tables of texts go through one shared
 * helper, while the clock tests move the fake time on and ask the same calendar again.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fake_clock.h"

namespace kestro {
namespace {

using kestro::test_support::FakeClock;

struct ParseCase {
  std::string_view text;
  DateNumber number;
};

// A mismatch does not end the caller's loop, so one run reports every wrong row. The startup year
// is in the message because the same text can give another number from another year.
void ExpectParses(const Calendar& calendar, std::string_view picture,
                  const ParseCase& c) {
  EXPECT_EQ(calendar.ParseDate(picture, c.text), c.number)
      << "\"" << c.text << "\" by \"" << picture << "\" from "
      << calendar.startup_year();
}

TEST(CalendarTest, ReadsDatesByThePicture) {
  FakeClock clock(2026, 5, 15);
  const Calendar calendar(clock);
  // Each text is eight characters, as long as the picture, so its fields are read by position: the
  // characters between them are ignored, and "8/1/91  " fails because its month field is "8/". The
  // control character is a literal of its own because the hex escape would otherwise take in the 8
  // that follows.
  const ParseCase cases[] = {
      {"08/01/91", 143022},
      {" 8/ 1/91", 143022},
      {"08-01-91", 143022},
      {"08.01.91", 143022},
      {"08x01y91", 143022},
      {"+8/+1/91", 143022},
      {"02/29/96", 144695},
      {"8/1/91  ", kInvalidDate},
      {"13/45/91", kInvalidDate},
      {"00/00/00", kInvalidDate},
      {"02/30/96", kInvalidDate},
      {"-8/01/91", kInvalidDate},
      {"ab/01/91", kInvalidDate},
      {"08/01/9x", kInvalidDate},
      {"  /01/91", kInvalidDate},
      {"08/01/-1", kInvalidDate},
      {"08/01/+-", kInvalidDate},
      {"\x01"
       "8/01/91",
       kInvalidDate},
  };
  for (const ParseCase& c : cases) ExpectParses(calendar, kDatePicture, c);
}

TEST(CalendarTest, ReadsTwoDigitYearsThroughTheStartupWindow) {
  // Read as 1900-1999 these would all be a century old, and a current log
  // would be trimmed away whole. Numbers re-derived for each window:
  // from 2026 (1946-2045) and 1991 (1911-2010) 00 is 2000, a leap year, and
  // 26 is 2026 or 1926; from 2081 (2001-2100) 00 is 2100, not a leap year;
  // from 2080 (2000-2099) 99 is 2099; from 1919 (1839-1938) 00 is 1900.
  const struct {
    int startup;
    ParseCase parse;
  } cases[] = {
      {2026, {"01/01/00", 146097}}, {2026, {"12/31/99", 146096}},
      {2026, {"02/29/00", 146156}}, {2026, {"05/01/26", 155714}},
      {1991, {"01/01/00", 146097}}, {1991, {"12/31/99", 146096}},
      {1991, {"02/29/00", 146156}}, {1991, {"05/01/26", 119189}},
      {2081, {"01/01/00", 182622}}, {2081, {"02/29/00", kInvalidDate}},
      {2080, {"12/31/99", 182621}}, {2080, {"01/01/00", 146097}},
      {1919, {"01/01/00", 109573}}, {1919, {"02/29/00", kInvalidDate}},
  };
  for (const auto& c : cases) {
    // The window hangs on the startup year, which a calendar reads once, so each row needs its own
    // clock and calendar.
    FakeClock clock(c.startup, 6, 1);
    ExpectParses(Calendar(clock), kDatePicture, c.parse);
  }
}

TEST(CalendarTest, TextsOfAnotherLengthGiveTheFirstOfTheStartupMonth) {
  FakeClock clock(2026, 5, 15);
  const Calendar calendar(clock);
  const DateNumber first_of_may = DateFromCalendar(1, 5, 2026, 2026);
  ASSERT_EQ(first_of_may, 155714);
  // A text whose length differs from the picture's is not read at all: "08/01/1991" gives 1 May
  // 2026, not 1 August 1991. The last row states its length, 9, so that the closing NUL counts as
  // a character.
  const ParseCase cases[] = {
      {"", first_of_may},
      {"8/1/91", first_of_may},
      {"08/01/1991", first_of_may},
      {"08/01/91 ", first_of_may},
      {"xx", first_of_may},
      {std::string_view("08/01/91\0", 9), first_of_may},
  };
  for (const ParseCase& c : cases) ExpectParses(calendar, kDatePicture, c);
}

TEST(CalendarTest, PartsMissingFromThePictureTakeTheirDefaults) {
  FakeClock clock(2026, 5, 15);
  const Calendar calendar(clock);
  // A picture without a day gives day 1; without a month or year it gives the startup's, so "1991"
  // by "yyyy" is 1 May 1991. The "dd" row needs a startup month with 31 days.
  const struct {
    std::string_view picture;
    ParseCase parse;
  } cases[] = {
      {"mm/dd", {"08/03", DateFromCalendar(3, 8, 2026, 2026)}},
      {"yyyy", {"1991", DateFromCalendar(1, 5, 1991, 2026)}},
      {"dd", {"31", DateFromCalendar(31, 5, 2026, 2026)}},
      {"none", {"8/91", DateFromCalendar(1, 5, 2026, 2026)}},
      {"yyyy-mm-dd", {"1991-08-01", 143022}},
  };
  for (const auto& c : cases) ExpectParses(calendar, c.picture, c.parse);
}

TEST(CalendarTest, PicturesAndTextsAreCutToFortyCharacters) {
  FakeClock clock(2026, 5, 15);
  const Calendar calendar(clock);
  // The picture has 48 characters and the text 45; their lengths agree only once both are cut to
  // 40.
  const std::string picture = "mm/dd/yy" + std::string(40, '-');
  EXPECT_EQ(calendar.ParseDate(picture, "08/01/91" + std::string(37, '?')),
            143022);
  // A 41-character text against an 8-character picture is still too long.
  EXPECT_EQ(calendar.ParseDate(kDatePicture, "08/01/91" + std::string(33, ' ')),
            155714);
  // Forty digits in one field neither overflow nor read as a date.
  const std::string digits = "yy" + std::string(38, 'y');
  EXPECT_EQ(calendar.ParseDate(digits, std::string(40, '9')), kInvalidDate);
}

TEST(CalendarTest, DatesWrittenFrom2000OnReadBackThroughTheWindow) {
  // Only the last two digits are written, so a date comes back in the
  // reader's window: unchanged from 2026 (1946-2045), a century earlier
  // from 1991 once it lies after 2010.
  FakeClock clock_2026(2026, 5, 15);
  FakeClock clock_1991(1991, 8, 1);
  const Calendar from_2026(clock_2026);
  const Calendar from_1991(clock_1991);
  const DateNumber first = DateFromCalendar(1, 1, 2000, 2026);
  const DateNumber last = DateFromCalendar(31, 12, 2045, 2026);
  for (DateNumber n = first; n <= last; ++n) {
    const std::string text = FormatDate(kDatePicture, n);
    const CalendarDate date = CalendarFromDate(n);
    // 2010 stays as it is, while 2011 comes back as 1911. The years 1911-1945 have their leap
    // years in the same places as 2011-2045, so 29 February stays a real date.
    const int year_from_1991 = date.year > 2010 ? date.year - 100 : date.year;
    const DateNumber expected_1991 =
        DateFromCalendar(date.day, date.month, year_from_1991, 1991);
    // A plain comparison with FAIL stops at the first wrong day, where an EXPECT could report
    // thousands.
    if (from_2026.ParseDate(kDatePicture, text) != n ||
        from_1991.ParseDate(kDatePicture, text) != expected_1991) {
      FAIL() << "day " << n << " written as " << text;
    }
  }
  EXPECT_EQ(from_1991.ParseDate(kDatePicture, FormatDate(kDatePicture, 155714)),
            119189);
}

TEST(CalendarTest, StartupMonthAndYearAreReadOnce) {
  FakeClock clock(2026, 12, 31, 23, 59, 59);
  const Calendar calendar(clock);
  EXPECT_EQ(clock.now_calls(), 1);
  // This second takes the clock into January 2027, so a startup value read again would show.
  clock.Advance(1000);
  EXPECT_EQ(calendar.startup_month(), 12);
  EXPECT_EQ(calendar.startup_year(), 2026);
  EXPECT_EQ(clock.now_calls(), 1);
}

TEST(CalendarTest, TodayDateAsksTheClockEveryTime) {
  FakeClock clock(1991, 8, 1, 23, 59, 59);
  Calendar calendar(clock);
  EXPECT_EQ(calendar.TodayDate(), 143022);
  clock.Advance(1000);
  EXPECT_EQ(calendar.TodayDate(), 143023);
  clock.SetDate(2026, 5, 15);
  EXPECT_EQ(calendar.TodayDate(), DateFromCalendar(15, 5, 2026, 1991));
  // The last valid date is 31 December 3999, so a clock beyond it gives no day number.
  clock.SetDate(4000, 1, 1);
  EXPECT_EQ(calendar.TodayDate(), kInvalidDate);
  EXPECT_EQ(&calendar.clock(), &clock);
}

TEST(CalendarTest, ClockSecondsCountsWholeSecondsAndWrapsAtMidnight) {
  FakeClock clock(2026, 5, 15, 23, 59, 59);
  Calendar calendar(clock);
  EXPECT_EQ(calendar.ClockSeconds(), 86399);
  // Part seconds are dropped, not rounded: 999 ms after 23:59:59 is still 86399, and one more
  // starts the new day at 0.
  clock.Advance(999);
  EXPECT_EQ(calendar.ClockSeconds(), 86399);
  clock.Advance(1);
  EXPECT_EQ(calendar.ClockSeconds(), 0);
  clock.SetTime(13, 5, 59, 990);
  EXPECT_EQ(calendar.ClockSeconds(), 47159);
  clock.SetTime(0, 5, 0);
  EXPECT_EQ(calendar.ClockSeconds(), 300);
}

// Hour 24 counts as hour 0, so 24:00:01 gives 1 and not 86401. The last field, 99 in two rows,
// adds nothing to the count.
TEST(CalendarTest, SecondsOfDayTakesHoursModulo24) {
  const struct {
    LocalDateTime now;
    TimeOfDay seconds;
  } cases[] = {
      {{2026, 5, 15, 0, 0, 0, 99}, 0},
      {{2026, 5, 15, 23, 59, 59, 99}, 86399},
      {{2026, 5, 15, 24, 0, 1, 0}, 1},
      {{2026, 5, 15, 13, 5, 59, 0}, 47159},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondsOfDay(c.now), c.seconds) << c.now.hours;
  }
}

}  // namespace
}  // namespace kestro

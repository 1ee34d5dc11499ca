/*
 * Converts between calendar dates and day numbers and tests dates for validity. DateFromCalendar
 * widens a two-digit year through WindowYear, checks the date and counts the days from day zero
 * with std::chrono; CalendarFromDate goes the other way.
 */
#include "calendar/day_number.h"

#include <chrono>

namespace kestro {
namespace {

namespace chrono = std::chrono;

constexpr int kFirstYear = 1600;
constexpr int kLastYear = 3999;
constexpr DateNumber kLastDate = 876581;  // 31 December 3999
constexpr DateNumber kDaysPer400Years = 146097;
constexpr chrono::sys_days kDayZero =
    chrono::year{kFirstYear} / chrono::January / 1;

}  // namespace

bool LeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int WindowYear(int year, int startup_year) {
  if (year < 0 || year > 99) return year;
  const int lowest = startup_year - 80;
  // The inner remainder can be negative, hence the + 100 and the second %. With start-up year 1991
  // the window begins at 1911: year 5 gives -1906 % 100 = -6, then 94, and so 2005.
  return lowest + ((year - lowest) % 100 + 100) % 100;
}

int MonthLength(int month, int year, int startup_year) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30,
                                     31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && LeapYear(WindowYear(year, startup_year))) return 29;
  return kLengths[month - 1];
}

bool ValidCalendarDate(int day, int month, int year, int startup_year) {
  year = WindowYear(year, startup_year);
  return day >= 1 && year >= kFirstYear && year <= kLastYear && month >= 1 &&
         month <= 12 && day <= MonthLength(month, year, startup_year);
}

DateNumber DateFromCalendar(int day, int month, int year, int startup_year) {
  // Widened here because chrono needs the full year; the second pass inside ValidCalendarDate
  // leaves a year above 99 alone.
  year = WindowYear(year, startup_year);
  if (!ValidCalendarDate(day, month, year, startup_year)) return kInvalidDate;
  const chrono::sys_days date = chrono::year{year} /
                                chrono::month{static_cast<unsigned>(month)} /
                                chrono::day{static_cast<unsigned>(day)};
  return static_cast<DateNumber>((date - kDayZero).count());
}

CalendarDate CalendarFromDate(DateNumber date) {
  if (date == kInvalidDate) return CalendarDate{0, 0, 0};
  // chrono's year holds only -32767 to 32767, so whole 400-year cycles,
  // which repeat the calendar exactly, are counted into the year by hand.
  const int cycles = date / kDaysPer400Years;
  // Day 146097 gives cycle 1 and rest 0, so 1 January 1600 plus 400 years: 1 January 2000. Day -2
  // gives cycle 0 and rest -2: 30 December 1599.
  const int rest = date % kDaysPer400Years;  // negative below day zero
  const chrono::year_month_day civil{kDayZero + chrono::days{rest}};
  return CalendarDate{static_cast<int>(static_cast<unsigned>(civil.day())),
                      static_cast<int>(static_cast<unsigned>(civil.month())),
                      static_cast<int>(civil.year()) + 400 * cycles};
}

DateNumber ShiftDate(DateNumber date, int days) {
  // Only the starting day is tested: day 0 moved by -1 gives -1, the same number as kInvalidDate.
  if (date < 0 || date > kLastDate) return kInvalidDate;
  return date + days;
}

}  // namespace kestro

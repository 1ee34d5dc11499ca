#ifndef KESTRO_CALENDAR_DAY_NUMBER_H_
#define KESTRO_CALENDAR_DAY_NUMBER_H_

#include <cstdint>

namespace kestro {

// Days counted from 1 January 1600 (day 0) in the Gregorian calendar; valid
// dates run to 31 December 3999 (day 876581).
using DateNumber = std::int32_t;

// No valid date. Being negative, it compares below every valid day number.
inline constexpr DateNumber kInvalidDate = -1;

struct CalendarDate {
  int day;
  int month;
  int year;  // in full: 1991, not 91
};

bool LeapYear(int year);

// A year from 0 to 99 stands for the year with those last two digits that
// lies from startup_year - 80 to startup_year + 19; other years, negative
// ones included, are taken as they are. Every operation below that takes a
// calendar year reads it through this window first.
int WindowYear(int year, int startup_year);

// 0 for a month number outside 1 to 12.
int MonthLength(int month, int year, int startup_year);

// True for a real date from 1 January 1600 to 31 December 3999.
bool ValidCalendarDate(int day, int month, int year, int startup_year);

// kInvalidDate unless ValidCalendarDate holds.
DateNumber DateFromCalendar(int day, int month, int year, int startup_year);

// kInvalidDate gives {0, 0, 0}; every other number, also one outside the
// valid range, gives its day of the proleptic Gregorian calendar.
CalendarDate CalendarFromDate(DateNumber date);

// A valid date moved by `days`, with no range test of the result; a number
// outside the valid range gives kInvalidDate.
DateNumber ShiftDate(DateNumber date, int days);

}  // namespace kestro

#endif  // KESTRO_CALENDAR_DAY_NUMBER_H_

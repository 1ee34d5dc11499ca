#ifndef KESTRO_TESTS_SUPPORT_TANTZEN_DATES_H_
#define KESTRO_TESTS_SUPPORT_TANTZEN_DATES_H_

#include <cstdint>

// ACM Algorithm 199 (Tantzen) as published, counted from 1 January 1600
// (day 0), in 64 bits so that no step can overflow: an oracle for the day
// numbers, independent of the standard library's calendar. Header-only, so
// that the tests and the fuzz targets share this one copy.

namespace kestro::test_support {

struct TantzenDate {
  std::int64_t day;
  std::int64_t month;
  std::int64_t year;
};

// The day number of a real Gregorian date from 1 January 1600 on.
constexpr std::int64_t TantzenDayNumber(std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  if (year == 1600 && month == 1) return day - 1;
  if (year == 1600 && month == 2) return day + 30;
  const std::int64_t m = month > 2 ? month - 3 : month + 9;
  const std::int64_t y = month > 2 ? year - 1600 : year - 1601;
  return (y % 100) * 1461 / 4 + (y / 100) * 146097 / 4 + (153 * m + 2) / 5 +
         day + 59;
}

// The date of a day number from 0 on; past 31 December 3999 it runs on in
// the calendar.
constexpr TantzenDate TantzenCivilDate(std::int64_t number) {
  if (number <= 30) return TantzenDate{number + 1, 1, 1600};
  if (number <= 59) return TantzenDate{number - 30, 2, 1600};
  const std::int64_t i = 4 * (number - 59) - 1;
  const std::int64_t j = 4 * ((i % 146097) / 4) + 3;
  std::int64_t y = 100 * (i / 146097) + j / 1461;
  const std::int64_t k = 5 * (((j % 1461) + 4) / 4) - 3;
  std::int64_t m = k / 153;
  const std::int64_t d = ((k % 153) + 5) / 5;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    ++y;
  }
  return TantzenDate{d, m, y + 1600};
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TANTZEN_DATES_H_

#ifndef KESTRO_TESTS_SUPPORT_LOCAL_DATES_H_
#define KESTRO_TESTS_SUPPORT_LOCAL_DATES_H_

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace kestro::test_support {

// Today's local date moved back by `days_ago`, as a log writes it:
// "mm/dd/yy". Worked out with the standard library, not the program's
// calendar, so that the binary's dates are checked independently.
inline std::string DateText(int days_ago) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  const sys_days today = year{local.tm_year + 1900} /
                         month{static_cast<unsigned>(local.tm_mon + 1)} /
                         day{static_cast<unsigned>(local.tm_mday)};
  const year_month_day date{today - days{days_ago}};
  char text[16];
  std::snprintf(
      text, sizeof text, "%02u/%02u/%02d", static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(date.year()) % 100);
  return text;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_LOCAL_DATES_H_

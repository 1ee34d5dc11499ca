#ifndef KESTRO_TESTS_SUPPORT_BOARD_LOG_H_
#define KESTRO_TESTS_SUPPORT_BOARD_LOG_H_

#include <string>

#include "support/local_dates.h"

namespace kestro::test_support {

// A board's log: its first line, then `days` days of sessions ending today,
// `per_day` sessions a day of about 140 bytes each.
inline std::string BoardLog(int days, int per_day) {
  const std::string rule(79, '-');
  std::string log = "Activity log of the board\r\n";
  for (int days_ago = days - 1; days_ago >= 0; --days_ago) {
    const std::string session = "CALLER from TOWN at 2400 bps on " +
                                DateText(days_ago) +
                                "\r\n  Read a message\r\n" + rule + "\r\n";
    for (int i = 0; i < per_day; ++i) log += session;
  }
  return log;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_BOARD_LOG_H_

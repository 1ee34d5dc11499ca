#ifndef KESTRO_TESTS_SUPPORT_ARCHIVE_DAYS_H_
#define KESTRO_TESTS_SUPPORT_ARCHIVE_DAYS_H_

#include <time.h>

#include <cstdio>
#include <string>

#include "support/local_dates.h"

namespace kestro::test_support {

// The archive that a run today appends to, or that one `months_back`
// months before appended to: the log's name, the year and the month.
inline std::string ArchiveName(const std::string& log = "ACTIVITY.001",
                               int months_back = 0) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int month = local.tm_year * 12 + local.tm_mon - months_back;
  char name[64];
  std::snprintf(name, sizeof name, "%s-%04d-%02d.gz", log.c_str(),
                month / 12 + 1900, month % 12 + 1);
  return name;
}

// A day of the board's sessions, `days_ago` before today, three callers
// each reading a message; `night` tells the lines of one night from those
// of another.
inline std::string DayOfSessions(int days_ago, int night) {
  const std::string rule(79, '-');
  std::string lines;
  for (int k = 0; k < 3; ++k) {
    lines += "CALLER " + std::to_string(night) + "." + std::to_string(k) +
             " from TOWN at 2400 bps on " + DateText(days_ago) +
             "\r\n  Read message " + std::to_string(k) + "\r\n" + rule + "\r\n";
  }
  return lines;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_ARCHIVE_DAYS_H_

#ifndef KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_
#define KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_

#include <time.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/local_dates.h"

namespace kestro::test_support {

// The rule of hyphens that ends a session, and that follows a trim's
// header.
inline const std::string kSessionRule(79, '-');

// The archive a run today appends to: the log's name, this year and month.
inline std::string ArchiveName(const std::string& log = "ACTIVITY.001") {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::snprintf(name, sizeof name, "%s-%04d-%02d.gz", log.c_str(),
                local.tm_year + 1900, local.tm_mon + 1);
  return name;
}

// A day of the board's sessions, `days_ago` before today; `night` tells
// the lines of one night from those of another.
inline std::string DayOfSessions(int days_ago, int night) {
  std::string lines;
  for (int k = 0; k < 3; ++k) {
    lines += "CALLER " + std::to_string(night) + "." + std::to_string(k) +
             " from TOWN at 2400 bps on " + DateText(days_ago) +
             "\r\n  Read message " + std::to_string(k) + "\r\n" + kSessionRule +
             "\r\n";
  }
  return lines;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void AppendToFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::app);
  out << bytes;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_

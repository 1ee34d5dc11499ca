#ifndef KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_
#define KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/gunzip.h"
#include "support/local_dates.h"

namespace kestro::test_support {

// The rule of hyphens that ends a session, and that follows a trim's
// header.
inline const std::string kSessionRule(79, '-');

// The archive a run today appends to: the log's name, this year and month;
// or, `months_ago` months before, the one a run then appended to.
inline std::string ArchiveName(const std::string& log = "ACTIVITY.001",
                               int months_ago = 0) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int month = local.tm_year * 12 + local.tm_mon - months_ago;
  char name[64];
  std::snprintf(name, sizeof name, "%s-%04d-%02d.gz", log.c_str(),
                month / 12 + 1900, month % 12 + 1);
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

// A board's log: its banner, then a day of sessions for each day from
// `from_days_ago` up to the day after `to_days_ago`, the lines of night 0.
inline std::string BoardOfDays(int from_days_ago, int to_days_ago) {
  std::string board = "Activity log of the board, node 1\r\n";
  for (int days_ago = from_days_ago; days_ago > to_days_ago; --days_ago) {
    board += DayOfSessions(days_ago, 0);
  }
  return board;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void AppendToFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::app);
  out << bytes;
}

// The log without the two lines that a trim puts at its top.
inline std::string BoardPartOfLog(const std::string& name = "ACTIVITY.001") {
  const std::string log = ReadFile(name);
  const std::size_t first = log.find("\r\n");
  const std::size_t second = log.find("\r\n", first + 2);
  EXPECT_EQ(log.substr(first + 2, second - first - 2), kSessionRule);
  return log.substr(second + 2);
}

// Every archive of the log, unpacked and joined in name order, as
// zcat ACTIVITY.001-*.gz gives them; fails the test on a broken one.
inline std::string Archived(const std::string& log = "ACTIVITY.001",
                            const std::string& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(log + "-") && name.ends_with(".gz")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) {
    const auto unzipped = Gunzip(ReadFile(directory + "/" + name));
    EXPECT_TRUE(unzipped.has_value()) << name << " is not whole gzip members";
    if (unzipped) all += unzipped->bytes;
  }
  return all;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_ARCHIVE_NIGHTS_H_

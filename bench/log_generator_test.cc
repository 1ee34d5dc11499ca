/*
 * Checks generated logs by reading them back: the text goes from Generate through Lines into
 * Sessions, which tests the structure on the way, and Days then reduces the sessions to dates with
 * call counts. The tests compare these with the span, size and seed they asked for. The last one
 * uses a sink of its own that refuses, to see that generation stops.
 */
#include "bench/log_generator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bench/session_text.h"

namespace kestro::bench {
namespace {

using std::chrono::sys_days;

constexpr sys_days kEnd =
    sys_days(std::chrono::year(2026) / std::chrono::December / 22);
const std::string kSeparator(79, '-');

// The sink accepts every chunk, so GenerateLog returning false is a failure here.
std::string Generate(const LogShape& shape) {
  std::string log;
  EXPECT_TRUE(GenerateLog(shape, [&log](std::string_view chunk) {
    log.append(chunk);
    return true;
  }));
  return log;
}

LogShape Shape(int days, std::optional<std::uint64_t> bytes = std::nullopt,
               std::uint64_t seed = 1, sys_days end = kEnd) {
  LogShape shape;
  shape.days = days;
  shape.end = end;
  shape.bytes = bytes;
  shape.seed = seed;
  return shape;
}

// Splits at CR LF; fails the test on a bare CR or LF or a missing line end.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no CR LF";
      break;
    }
    std::string line = log.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

// line_count includes the call line and the separator; 0 marks a slot that still waits for its
// call line.
struct Session {
  std::string call_line;
  std::size_t line_count = 0;
};

// The sessions after the banner; every structural rule a trimmer relies on
// is checked on the way.
std::vector<Session> Sessions(const std::string& log) {
  const std::vector<std::string> lines = Lines(log);
  std::vector<Session> sessions;
  EXPECT_FALSE(lines.empty());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool call = line.find("bps on") != std::string::npos;
    // A run of 25 dashes is enough to count as a separator, so a line of the wrong length still
    // gets here and then fails the comparison with the full 79 dashes.
    const bool separator = line.find(std::string(25, '-')) != std::string::npos;
    // No session is open, either at the start or after a separator, so this line has to be a call
    // line.
    if (sessions.empty() || sessions.back().line_count == 0) {
      EXPECT_TRUE(call) << "session does not start with a call line: " << line;
      if (sessions.empty()) sessions.emplace_back();
      sessions.back() = {line, 1};
      continue;
    }
    EXPECT_FALSE(call) << "call line inside a session: " << line;
    ++sessions.back().line_count;
    if (separator) {
      EXPECT_EQ(line, kSeparator);
      EXPECT_GE(sessions.back().line_count, kMinSessionLines);
      EXPECT_LE(sessions.back().line_count, kMaxSessionLines);
      // Opens the slot for the next session. If it is still empty after the loop, the separator
      // was the log's last line.
      sessions.emplace_back();
    }
  }
  EXPECT_TRUE(!sessions.empty() && sessions.back().line_count == 0)
      << "the log does not end with a separator";
  // Removes the waiting slot, or the unfinished session if the check above failed.
  if (!sessions.empty()) sessions.pop_back();
  return sessions;
}

std::string DateText(sys_days date) {
  const std::chrono::year_month_day ymd(date);
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u",
                static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(static_cast<int>(ymd.year()) % 100));
  return text;
}

// A call line ends in its date, MM/DD/YY, which takes 8 characters.
std::string DateOf(const Session& session) {
  return session.call_line.substr(session.call_line.size() - 8);
}

struct Day {
  std::string date;
  std::size_t calls = 0;
  bool operator==(const Day&) const = default;
};

// The dates of the sessions in log order, with their number of calls.
std::vector<Day> Days(const std::vector<Session>& sessions) {
  std::vector<Day> days;
  for (const Session& session : sessions) {
    // Looks only at the latest day, so a date that comes back later gets a second entry and the
    // comparison of dates fails, which is how wrong order shows.
    if (days.empty() || days.back().date != DateOf(session)) {
      days.push_back({DateOf(session), 0});
    }
    ++days.back().calls;
  }
  return days;
}

std::vector<std::string> Dates(const std::vector<Day>& days) {
  std::vector<std::string> dates;
  for (const Day& day : days) dates.push_back(day.date);
  return dates;
}

std::vector<std::string> DatesEndingOn(sys_days end, int count) {
  std::vector<std::string> dates;
  for (int day = count - 1; day >= 0; --day) {
    dates.push_back(DateText(end - std::chrono::days(day)));
  }
  return dates;
}

TEST(GenerateLogTest, CallLinesNameCallerTimeSpeedAndDate) {
  const std::vector<Session> sessions = Sessions(Generate(Shape(3)));
  ASSERT_FALSE(sessions.empty());
  std::set<int> speeds;
  for (const Session& session : sessions) {
    const std::string& line = session.call_line;
    SCOPED_TRACE(line);
    const std::size_t from = line.find(" from ");
    const std::size_t called = line.find(" called at ");
    // " called at " is 11 characters long; searching from behind it skips its own " at " and finds
    // the one before the speed.
    const std::size_t at = line.find(" at ", called + 11);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(called, std::string::npos);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(from, 0u);
    EXPECT_NE(line.find(", ", from), std::string::npos);
    const std::string clock = line.substr(called + 11, 5);
    EXPECT_EQ(clock[2], ':');
    EXPECT_LT(std::stoi(clock.substr(0, 2)), 24);
    EXPECT_LT(std::stoi(clock.substr(3, 2)), 60);
    // Skips the 4 characters of " at "; stoi then stops at the first character that is not a
    // digit.
    const int speed = std::stoi(line.substr(at + 4));
    EXPECT_GE(speed, 300);
    EXPECT_LE(speed, 28800);
    speeds.insert(speed);
    // "bps on " takes 7 characters and the date 8, which makes the last 15 of the line.
    EXPECT_EQ(line.substr(line.size() - 15, 7), "bps on ");
  }
  EXPECT_GT(speeds.size(), 3u) << "speeds should vary";
}

TEST(GenerateLogTest, EveryDayOfTheSpanGetsCallsInOrder) {
  const std::vector<Day> days = Days(Sessions(Generate(Shape(5))));
  EXPECT_EQ(Dates(days), DatesEndingOn(kEnd, 5));
  for (const Day& day : days) {
    // These bounds repeat kMinCallsPerDay and kMaxCallsPerDay, which the generator keeps to
    // itself, so both places have to change together.
    EXPECT_GE(day.calls, 8u) << day.date;
    EXPECT_LE(day.calls, 60u) << day.date;
  }
}

TEST(GenerateLogTest, TwoDigitYearsRollOverAtTheCentury) {
  const sys_days end =
      sys_days(std::chrono::year(2000) / std::chrono::January / 1);
  EXPECT_EQ(Dates(Days(Sessions(Generate(Shape(2, {}, 1, end))))),
            (std::vector<std::string>{"12/31/99", "01/01/00"}));
}

TEST(GenerateLogTest, SizedLogEndsAtTheFirstSessionBoundaryPastTheTarget) {
  // 2000000 is more than one chunk of 1048576 bytes, so the generator has to count flushed and
  // buffered bytes together to stop in the right place.
  for (const std::uint64_t target : {5000u, 300000u, 2000000u}) {
    SCOPED_TRACE(target);
    const std::string log = Generate(Shape(10, target));
    ASSERT_GE(log.size(), target);
    // The last "bps on" is in the last call line, and the CR LF before it ends the previous
    // session, so 2 past that is where the last session starts.
    const std::size_t last_session = log.rfind("\r\n", log.rfind("bps on")) + 2;
    EXPECT_LT(last_session, target)
        << "the sessions before the last already reached the target";
    // 79 dashes and CR LF make 81 characters.
    EXPECT_EQ(log.substr(log.size() - 81), kSeparator + "\r\n");
  }
}

TEST(GenerateLogTest, SizedLogSpreadsSessionsOverEveryDay) {
  const std::vector<Day> days = Days(Sessions(Generate(Shape(10, 2000000))));
  EXPECT_EQ(Dates(days), DatesEndingOn(kEnd, 10));
  for (const Day& day : days) {
    // About 200 kB a day at some 1 kB a session.
    EXPECT_GT(day.calls, 100u) << day.date;
    EXPECT_LT(day.calls, 400u) << day.date;
  }
}

TEST(GenerateLogTest, SeedDecidesTheContent) {
  EXPECT_EQ(Generate(Shape(4, {}, 9)), Generate(Shape(4, {}, 9)));
  EXPECT_NE(Generate(Shape(4, {}, 9)), Generate(Shape(4, {}, 10)));
}

TEST(GenerateLogTest, StopsWhenTheSinkRefuses) {
  int chunks = 0;
  const bool written =
      GenerateLog(Shape(10, 5u << 20), [&chunks](std::string_view chunk) {
        // With a target of 5 MiB the first flush comes from a buffer that has reached a full
        // mebibyte, not from the shorter rest at the end.
        EXPECT_GE(chunk.size(), std::size_t{1} << 20);
        ++chunks;
        return false;
      });
  EXPECT_FALSE(written);
  // Exactly one call: neither a later session nor the final flush may offer the sink more.
  EXPECT_EQ(chunks, 1);
}

}  // namespace
}  // namespace kestro::bench

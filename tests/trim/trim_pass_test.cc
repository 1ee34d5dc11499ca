#include "trim/trim_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/syscalls.h"

namespace kestro {
namespace {

using testing::FakeClock;
using testing::RecordingScreen;
using testing::ScratchDir;

constexpr char kRule[] =
    "-------------------------------------------------------------------------"
    "------";
constexpr char kSeparator[] = "-------------------------";

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Runs one pass over an old log whose content is given, on 10 August 1991,
// and keeps what it wrote, showed and counted.
class TrimPassTest : public ::testing::Test {
 protected:
  void Trim(const std::string& old_log, int trim_days) {
    scratch_.Write("ACTIVITY.001", old_log);
    TextFile old_file;
    TextFile temp_file;
    files_.OpenForReading(old_file, "ACTIVITY.001");
    std::string first_line;
    files_.ReadLine(old_file, first_line);
    files_.CreateTextFile(temp_file, "ACTIVITY.$$$");
    ASSERT_EQ(files_.TakeFailureCode(), 0);
    // The calendar reads its start-up year now, as the program does.
    Calendar calendar(clock_);
    const DateNumber cutoff = ShiftDate(calendar.TodayDate(), -trim_days);
    progress_.new_log_starts_date = FormatDate(kDatePicture, cutoff + 1);
    TrimPass(TrimPassParts{files_, old_file, temp_file, calendar, screen_,
                           cutoff, "ACTIVITY.001"},
             progress_);
    files_.CloseTextFile(temp_file);
    ASSERT_EQ(files_.TakeFailureCode(), 0);
    written_ = scratch_.Read("ACTIVITY.$$$");
  }

  std::string Header() const {
    return "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" +
           std::string(kRule) + "\r\n";
  }

  ScratchDir scratch_;
  PosixSyscalls syscalls_;
  FileLayer files_{syscalls_};
  FakeClock clock_{1991, 8, 10};
  RecordingScreen screen_;
  Progress progress_;
  std::string written_;
};

TEST_F(TrimPassTest, WorkedExampleKeepsFromFirstSessionAfterCutoff) {
  const std::vector<std::string> log = {
      "first line of the board",            // 1: dropped by the opening
      "other line",                         // 2
      "JOHN DOE at 2400 bps on 07/30/91",   // 3
      "read a message",                     // 4
      kSeparator,                           // 5
      "JANE ROE at 9600 bps on 08/03/91",   // 6
      kSeparator,                           // 7
      "JIM POE at 14400 bps on 08/04/91",   // 8
      "downloaded a file",                  // 9
      kSeparator,                           // 10
      "OLD CALLER at 300 bps on 08/01/91",  // 11
      kSeparator,                           // 12
  };
  Trim(CrLf(log), 7);
  EXPECT_EQ(written_, Header() + CrLf({log.begin() + 7, log.end()}));
  EXPECT_EQ(progress_.lines_read, 11u);
  EXPECT_EQ(progress_.lines_trimmed, 9u);
  EXPECT_EQ(progress_.lines_written, 5u);
  EXPECT_EQ(progress_.activity_starts_date, "07/30/91");
  EXPECT_EQ(progress_.currently_reading_date, "08/01/91");
  const std::string n = " 08/04/91 ";
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{
                "StatusLine Reading the old Activity Log [ACTIVITY.001]",
                "Refresh 2 2 0 07/30/91" + n + "07/30/91",
                "Refresh 5 6 0 07/30/91" + n + "08/03/91",
                "Refresh 7 9 0 07/30/91" + n + "08/04/91",
                "StatusLine Writing the new Activity Log [ACTIVITY.001]",
                "Refresh 8 9 2 07/30/91" + n + "08/04/91",
                "Refresh 9 9 3 07/30/91" + n + "08/04/91",
                "Refresh 10 9 4 07/30/91" + n + "08/01/91",
                "Refresh 11 9 5 07/30/91" + n + "08/01/91",
            }));
}

struct PassCase {
  const char* name;
  std::vector<std::string> log;  // line 1 included
  int trim_days;
  std::vector<std::string> kept;
  unsigned read, trimmed, written;
  std::string activity_starts;
  std::string currently_reading;
};

TEST_F(TrimPassTest, KeepsAndDropsByTheRules) {
  const std::string long_line = std::string(300, 'y');
  // clang-format off
  const std::vector<PassCase> cases = {
      {"only the first line", {"first"}, 7,
       {}, 0, 0, 0, "00/00/00", "00/00/00"},
      {"no session line", {"first", "a", "b", "c"}, 7,
       {}, 3, 3, 0, "00/00/00", "00/00/00"},
      {"all sessions old: trimmed exceeds read by the sessions",
       {"first", "A bps on 07/01/91", kSeparator, "B bps on 08/02/91",
        kSeparator}, 7,
       {}, 4, 6, 0, "07/01/91", "08/02/91"},
      {"cutoff day dropped, the day after kept",
       {"first", "A bps on 08/03/91", kSeparator, "B bps on 08/04/91", "x"}, 7,
       {"B bps on 08/04/91", "x"}, 4, 4, 2, "08/03/91", "08/04/91"},
      {"missing separator swallows the next session",
       {"first", "A bps on 07/01/91", "x", "B bps on 08/09/91", kSeparator,
        "C bps on 08/09/91"}, 7,
       {"C bps on 08/09/91"}, 5, 6, 1, "07/01/91", "08/09/91"},
      {"kept session line as the last line",
       {"first", "x", "A bps on 08/09/91"}, 7,
       {"A bps on 08/09/91"}, 2, 2, 1, "08/09/91", "08/09/91"},
      {"dropped session line as the last line",
       {"first", "A bps on 07/09/91"}, 7,
       {}, 1, 2, 0, "07/09/91", "07/09/91"},
      {"capital BPS ON is no session line",
       {"first", "A BPS ON 08/09/91", "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 2, 2, 1, "08/09/91", "08/09/91"},
      {"a blank after the date makes it invalid",
       {"first", "A bps on 08/09/91 ", kSeparator, "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 3, 4, 1, "8/09/91 ", "08/09/91"},
      {"impossible date dropped",
       {"first", "A bps on 13/45/91", kSeparator, "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 3, 4, 1, "13/45/91", "08/09/91"},
      {"an earlier trimmed log keeps one header",
       {"Activity log trimmed by Kestro v3.01 on 07/01/91", kRule,
        "A bps on 08/09/91"}, 7,
       {"A bps on 08/09/91"}, 2, 2, 1, "08/09/91", "08/09/91"},
      {"long lines are examined and written cut to 255",
       {"first", "B bps on 08/09/91" + std::string(300, 'x'), kSeparator,
        "A bps on 08/09/91", long_line}, 7,
       {"A bps on 08/09/91", long_line.substr(0, 255)}, 4, 4, 2,
       "xxxxxxxx", "08/09/91"},
      {"00/00/00 first: the next session's date starts the activity",
       {"first", "A bps on 00/00/00", kSeparator, "B bps on 07/01/91",
        kSeparator, "C bps on 08/09/91"}, 7,
       {"C bps on 08/09/91"}, 5, 7, 1, "07/01/91", "08/09/91"},
      {"a separator holding bps on is a session line when scanning",
       {"first", "A bps on 07/01/91", "x",
        "---------------------------bps on 08/09/91", "y"}, 7,
       {}, 4, 5, 0, "07/01/91", "07/01/91"},
      {"an older session after the first kept one is kept",
       {"first", "A bps on 08/09/91", kSeparator, "B bps on 01/01/90",
        kSeparator}, 7,
       {"A bps on 08/09/91", kSeparator, "B bps on 01/01/90", kSeparator},
       4, 1, 4, "08/09/91", "01/01/90"},
      {"days 0: today's sessions are dropped too",
       {"first", "A bps on 08/09/91", kSeparator, "B bps on 08/10/91"}, 0,
       {}, 3, 5, 0, "08/09/91", "08/10/91"},
  };
  // clang-format on
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    progress_ = Progress{};
    screen_.events.clear();
    Trim(CrLf(c.log), c.trim_days);
    EXPECT_EQ(written_, Header() + CrLf(c.kept));
    EXPECT_EQ(progress_.lines_read, c.read);
    EXPECT_EQ(progress_.lines_trimmed, c.trimmed);
    EXPECT_EQ(progress_.lines_written, c.written);
    EXPECT_EQ(progress_.activity_starts_date, c.activity_starts);
    EXPECT_EQ(progress_.currently_reading_date, c.currently_reading);
  }
}

TEST_F(TrimPassTest, OnlyFirstLineNeverRefreshesAndKeepsReadingText) {
  Trim("first line\r\n", 7);
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{
                "StatusLine Reading the old Activity Log [ACTIVITY.001]"}));
}

TEST_F(TrimPassTest, SessionsOfThisCenturyAreDatedInIt) {
  // Run in 2026: "26" is 2026 and "99" is 1999, not both in the 1900s.
  clock_.SetDate(2026, 12, 22);
  Trim(CrLf({"first", "A bps on 12/31/99", kSeparator, "B bps on 12/01/26",
             kSeparator, "C bps on 12/20/26"}),
       30);
  EXPECT_NE(written_.find("B bps on 12/01/26"), std::string::npos);
  EXPECT_EQ(written_.find("A bps on"), std::string::npos);
  EXPECT_EQ(progress_.new_log_starts_date, "11/23/26");
}

}  // namespace
}  // namespace kestro

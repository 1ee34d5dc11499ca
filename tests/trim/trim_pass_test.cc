#include "trim/trim_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/copied_lines.h"
#include "support/fake_clock.h"
#include "support/faulty_syscalls.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FakeClock;
using test_support::FaultySyscalls;
using test_support::RecordingScreen;
using test_support::ScratchDir;

constexpr char kRule[] =
    "-------------------------------------------------------------------------"
    "------";
constexpr char kSeparator[] = "-------------------------";
// The file layer's smallest transfer buffer: two lines of the longest text.
constexpr std::size_t kSmallBuffer = 512;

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
    Open(old_log, trim_days);
    ASSERT_EQ(pass_->Run(), FileFailure{});
    Close();
  }

  // The pass ready to run over the old log, behind its first line, with
  // the program's transfer buffer unless a test has set a smaller one.
  void Open(const std::string& old_log, int trim_days) {
    files_.emplace(syscalls_, buffer_size_);
    scratch_.Write("ACTIVITY.001", old_log);
    std::filesystem::remove("ACTIVITY.$$$");
    old_file_ = std::make_unique<TextFile>();
    temp_file_ = std::make_unique<TextFile>();
    ASSERT_EQ(files_->OpenForReading(*old_file_, "ACTIVITY.001"),
              FileFailure{});
    std::string first_line;
    FileFailure failure;
    if (!ReadLine(*files_, *old_file_, first_line, &failure)) {
      CopyUnfinishedLine(*files_, *old_file_, first_line);
    }
    ASSERT_EQ(failure, FileFailure{});
    ASSERT_EQ(files_->CreateTextFile(*temp_file_, "ACTIVITY.$$$"),
              FileFailure{});
    // The calendar reads its start-up year now, as the program does.
    calendar_ = std::make_unique<Calendar>(clock_);
    const DateNumber cutoff = ShiftDate(calendar_->TodayDate(), -trim_days);
    progress_.new_log_starts_date = FormatDate(kDatePicture, cutoff + 1);
    pass_ = std::make_unique<TrimPass>(
        TrimPassSetup{*files_, *old_file_, temp_file_.get(), *calendar_,
                      screen_, cutoff, "ACTIVITY.001"},
        progress_);
  }

  // Ends the pass with an unfinished last line, if any, and keeps what it
  // wrote.
  void Close() {
    ASSERT_EQ(pass_->Finish(), FileFailure{});
    ASSERT_EQ(files_->CloseTextFile(*temp_file_), FileFailure{});
    written_ = scratch_.Read("ACTIVITY.$$$");
  }

  // The old log as another program appends to it.
  void Append(const std::string& bytes) {
    std::ofstream out("ACTIVITY.001", std::ios::binary | std::ios::app);
    out << bytes;
  }

  std::string Header() const {
    return "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" +
           std::string(kRule) + "\r\n";
  }

  ScratchDir scratch_;
  PosixSyscalls posix_;
  FaultySyscalls syscalls_{posix_};
  std::size_t buffer_size_ = kTransferBufferSize;
  std::optional<FileLayer> files_;
  FakeClock clock_{1991, 8, 10};
  RecordingScreen screen_;
  Progress progress_;
  std::unique_ptr<TextFile> old_file_;
  std::unique_ptr<TextFile> temp_file_;
  std::unique_ptr<Calendar> calendar_;
  std::unique_ptr<TrimPass> pass_;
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
  // Every line read is trimmed or written, once.
  EXPECT_EQ(progress_.lines_read, 11u);
  EXPECT_EQ(progress_.lines_trimmed, 6u);
  EXPECT_EQ(progress_.lines_written, 5u);
  EXPECT_EQ(progress_.activity_starts_date, "07/30/91");
  EXPECT_EQ(progress_.currently_reading_date, "08/01/91");
  const std::string n = " 08/04/91 ";
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{
                "StatusLine Reading the old Activity Log [ACTIVITY.001]",
                // The first kept session line is shown written before the
                // status says so, then the end of the log.
                "Refresh 7 6 1 07/30/91" + n + "08/04/91",
                "StatusLine Writing the new Activity Log [ACTIVITY.001]",
                "Refresh 11 6 5 07/30/91" + n + "08/01/91",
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
      {"all sessions old: every line read is trimmed",
       {"first", "A bps on 07/01/91", kSeparator, "B bps on 08/02/91",
        kSeparator}, 7,
       {}, 4, 4, 0, "07/01/91", "08/02/91"},
      {"cutoff day dropped, the day after kept",
       {"first", "A bps on 08/03/91", kSeparator, "B bps on 08/04/91", "x"}, 7,
       {"B bps on 08/04/91", "x"}, 4, 2, 2, "08/03/91", "08/04/91"},
      {"missing separator swallows the next session",
       {"first", "A bps on 07/01/91", "x", "B bps on 08/09/91", kSeparator,
        "C bps on 08/09/91"}, 7,
       {"C bps on 08/09/91"}, 5, 4, 1, "07/01/91", "08/09/91"},
      {"kept session line as the last line",
       {"first", "x", "A bps on 08/09/91"}, 7,
       {"A bps on 08/09/91"}, 2, 1, 1, "08/09/91", "08/09/91"},
      {"dropped session line as the last line",
       {"first", "A bps on 07/09/91"}, 7,
       {}, 1, 1, 0, "07/09/91", "07/09/91"},
      {"capital BPS ON is no session line",
       {"first", "A BPS ON 08/09/91", "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 2, 1, 1, "08/09/91", "08/09/91"},
      {"a blank after the date makes it invalid",
       {"first", "A bps on 08/09/91 ", kSeparator, "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 3, 2, 1, "8/09/91 ", "08/09/91"},
      {"impossible date dropped",
       {"first", "A bps on 13/45/91", kSeparator, "B bps on 08/09/91"}, 7,
       {"B bps on 08/09/91"}, 3, 2, 1, "13/45/91", "08/09/91"},
      {"an earlier trimmed log keeps one header",
       {"Activity log trimmed by Kestro v3.01 on 07/01/91", kRule,
        "A bps on 08/09/91"}, 7,
       {"A bps on 08/09/91"}, 2, 1, 1, "08/09/91", "08/09/91"},
      {"long lines are examined and written cut to 255",
       {"first", "B bps on 08/09/91" + std::string(300, 'x'), kSeparator,
        "A bps on 08/09/91", long_line}, 7,
       {"A bps on 08/09/91", long_line.substr(0, 255)}, 4, 2, 2,
       "xxxxxxxx", "08/09/91"},
      {"00/00/00 first: the next session's date starts the activity",
       {"first", "A bps on 00/00/00", kSeparator, "B bps on 07/01/91",
        kSeparator, "C bps on 08/09/91"}, 7,
       {"C bps on 08/09/91"}, 5, 4, 1, "07/01/91", "08/09/91"},
      {"a separator holding bps on is a session line when scanning",
       {"first", "A bps on 07/01/91", "x",
        "---------------------------bps on 08/09/91", "y"}, 7,
       {}, 4, 4, 0, "07/01/91", "07/01/91"},
      {"an older session after the first kept one is kept",
       {"first", "A bps on 08/09/91", kSeparator, "B bps on 01/01/90",
        kSeparator}, 7,
       {"A bps on 08/09/91", kSeparator, "B bps on 01/01/90", kSeparator},
       4, 0, 4, "08/09/91", "01/01/90"},
      {"days 0: today's sessions are dropped too",
       {"first", "A bps on 08/09/91", kSeparator, "B bps on 08/10/91"}, 0,
       {}, 3, 3, 0, "08/09/91", "08/10/91"},
  };
  // clang-format on
  // The program's buffer takes each log in one stretch; the smallest one
  // puts lines at its edges, so that they are taken one at a time too.
  for (const std::size_t buffer_size : {kTransferBufferSize, kSmallBuffer}) {
    for (const PassCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " +
                   std::to_string(buffer_size));
      buffer_size_ = buffer_size;
      progress_ = Progress{};
      screen_.events.clear();
      screen_.refreshes.clear();
      Trim(CrLf(c.log), c.trim_days);
      EXPECT_EQ(written_, Header() + CrLf(c.kept));
      EXPECT_EQ(progress_.lines_read, c.read);
      EXPECT_EQ(progress_.lines_trimmed, c.trimmed);
      EXPECT_EQ(progress_.lines_written, c.written);
      EXPECT_EQ(progress_.lines_trimmed + progress_.lines_written,
                progress_.lines_read);
      EXPECT_EQ(progress_.activity_starts_date, c.activity_starts);
      EXPECT_EQ(progress_.currently_reading_date, c.currently_reading);
      // The screen is left with the final figures; a log without lines
      // behind its first gives it none.
      if (c.read == 0) {
        EXPECT_TRUE(screen_.refreshes.empty());
      } else {
        ASSERT_FALSE(screen_.refreshes.empty());
        EXPECT_EQ(RecordingScreen::RefreshEvent(screen_.refreshes.back()),
                  RecordingScreen::RefreshEvent(progress_));
      }
    }
  }
}

// A log of several transfer buffers, its old sessions dropped and the rest
// kept: while each mode works through a buffer, the screen is refreshed at
// most about kRefreshBytes apart, and every refresh shows what a person may
// take as true at that line: counters that add up and never go back, and
// the date of the last session read.
TEST_F(TrimPassTest, RefreshesComeEveryFewBytesWithFiguresThatHold) {
  std::vector<std::string> lines = {"first line of the board"};
  std::vector<std::string> date_after;  // of the last session, by lines read
  date_after.push_back("00/00/00");
  auto add_session = [&](int month, int day, int caller) {
    char date[9];
    std::snprintf(date, sizeof date, "%02d/%02d/91", month, day);
    lines.push_back("CALLER " + std::to_string(caller) + " at 2400 bps on " +
                    date);
    lines.push_back("  Read a message");
    lines.push_back(kSeparator);
    for (int i = 0; i < 3; ++i) date_after.push_back(date);
  };
  for (int i = 0; i < 40000; ++i) add_session(7, 1 + i % 28, i);
  for (int i = 0; i < 40000; ++i) add_session(8, 4 + i % 7, i);
  // Where each line ends, by the lines read behind the first.
  std::vector<std::size_t> end_of = {lines[0].size() + 2};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    end_of.push_back(end_of.back() + lines[i].size() + 2);
  }
  const std::string log = CrLf(lines);
  ASSERT_GT(log.size(), kTransferBufferSize + 2 * kRefreshBytes);

  Trim(log, 7);
  EXPECT_EQ(written_, Header() + CrLf({lines.begin() + 120001, lines.end()}));
  ASSERT_FALSE(screen_.refreshes.empty());
  std::uint64_t read_before = 0;
  for (const Progress& p : screen_.refreshes) {
    SCOPED_TRACE(RecordingScreen::RefreshEvent(p));
    EXPECT_EQ(p.lines_trimmed + p.lines_written, p.lines_read);
    ASSERT_GT(p.lines_read, read_before);
    ASSERT_LT(p.lines_read, date_after.size());
    EXPECT_LE(end_of[p.lines_read] - end_of[read_before],
              kRefreshBytes + kMaxLineLength + 2);
    EXPECT_EQ(p.lines_trimmed, std::min<std::uint64_t>(p.lines_read, 120000));
    EXPECT_EQ(p.activity_starts_date, "07/01/91");
    EXPECT_EQ(p.currently_reading_date, date_after[p.lines_read]);
    read_before = p.lines_read;
  }
  EXPECT_EQ(read_before, lines.size() - 1);
  EXPECT_EQ(RecordingScreen::RefreshEvent(screen_.refreshes.back()),
            RecordingScreen::RefreshEvent(progress_));
}

// Lines that the board appends while the pass works are taken where the
// pass stands, by the same rules: in the middle of a dropped session they
// are dropped up to its separator, in the copy they are kept.
TEST_F(TrimPassTest, GoesOnWhereTheLogGrewInTheModeItWasIn) {
  const struct {
    const char* name;
    std::string before;
    std::string appended;
    std::string kept;
    unsigned read, trimmed, written;
  } cases[] = {
      {"grown in a dropped session", CrLf({"first", "A bps on 07/01/91", "x"}),
       CrLf({"y", kSeparator, "B bps on 08/09/91", "z"}),
       CrLf({"B bps on 08/09/91", "z"}), 6, 4, 2},
      {"grown while copying", CrLf({"first", "A bps on 08/09/91"}),
       CrLf({"B bps on 07/01/91", "w"}),
       CrLf({"A bps on 08/09/91", "B bps on 07/01/91", "w"}), 3, 0, 3},
      {"a line cut off by the end is whole once the rest arrives",
       CrLf({"first", "A bps on 08/09/91"}) + "half", "way\r\n",
       CrLf({"A bps on 08/09/91", "halfway"}), 2, 0, 2},
      {"an unfinished last line is taken at the end",
       CrLf({"first", "A bps on 08/09/91"}), "no line end",
       CrLf({"A bps on 08/09/91", "no line end"}), 2, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress_ = Progress{};
    Open(c.before, 7);
    ASSERT_EQ(pass_->Run(), FileFailure{});
    Append(c.appended);
    const FileResult<bool> caught = pass_->CatchUp();
    ASSERT_EQ(caught.failure, FileFailure{});
    EXPECT_TRUE(caught.value || c.appended.find('\n') == std::string::npos);
    const FileResult<bool> again = pass_->CatchUp();
    ASSERT_EQ(again.failure, FileFailure{});
    EXPECT_FALSE(again.value) << "nothing new the second time";
    Close();
    EXPECT_EQ(written_, Header() + c.kept);
    EXPECT_EQ(progress_.lines_read, c.read);
    EXPECT_EQ(progress_.lines_trimmed, c.trimmed);
    EXPECT_EQ(progress_.lines_written, c.written);
  }
}
// The last look at the old log reads what its size then promised, and the
// read may bring lines that a node wrote in between: they are kept too,
// since the old log is closed right after. Where that size ends a line
// longer than the buffer, the lines behind it come with its end.
TEST_F(TrimPassTest, FinishKeepsLinesThatItsLastReadBroughtBeyondTheSize) {
  for (const std::size_t length : {std::size_t{1}, kSmallBuffer + 100}) {
    SCOPED_TRACE(length);
    buffer_size_ = kSmallBuffer;
    progress_ = Progress{};
    Open(CrLf({"first", "A bps on 08/09/91"}), 7);
    ASSERT_EQ(pass_->Run(), FileFailure{});
    const std::string last_of_the_size(length, 'x');
    Append(CrLf({last_of_the_size}));
    // The node writes before the read that brings the end of that line.
    const int read = length == 1 ? 1 : 2;
    syscalls_.Before(Call::kRead, syscalls_.Count(Call::kRead) + read, [&] {
      Append(CrLf({"y", "z"}));
    });
    Close();
    EXPECT_EQ(written_,
              Header() + CrLf({"A bps on 08/09/91",
                               last_of_the_size.substr(0, 255), "y", "z"}));
    EXPECT_EQ(progress_.lines_read, 4u);
    EXPECT_EQ(progress_.lines_written, 4u);
  }
}

// The figures of a dry run and of a verbose run: where the kept part
// begins, and the bytes read and kept as they stand in the old log, line
// ends included whatever they are.
TEST_F(TrimPassTest, SummaryTellsWhereTheKeptPartBeginsAndItsBytes) {
  const struct {
    const char* name;
    std::string log;
    TrimSummary want;
  } cases[] = {
      {"nothing kept",
       CrLf({"first", "A bps on 07/01/91", kSeparator}),
       {0, "", 0, 17 + 2 + 25 + 2, 0}},
      {"kept from line 6, two dates unreadable",
       CrLf({"first", "A bps on 13/45/91", kSeparator, "B bps on 08/09/91 ",
             kSeparator, "C bps on 08/09/91", "x"}),
       {6, "08/09/91", 2, 19 + 27 + 20 + 27 + 19 + 3, 19 + 3}},
      {"line feeds alone, an unfinished last line",
       "first\nA bps on 08/09/91\nlast",
       {2, "08/09/91", 0, 18 + 4, 18 + 4}},
      {"marks at the end are no bytes of the log",
       CrLf({"first", "A bps on 08/09/91"}) + "\x1a\x1a",
       {2, "08/09/91", 0, 19, 19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress_ = Progress{};
    Trim(c.log, 7);
    const TrimSummary got = pass_->Summary();
    EXPECT_EQ(got.first_kept_line, c.want.first_kept_line);
    EXPECT_EQ(got.first_kept_date, c.want.first_kept_date);
    EXPECT_EQ(got.unreadable_dates, c.want.unreadable_dates);
    EXPECT_EQ(got.bytes_read, c.want.bytes_read);
    EXPECT_EQ(got.bytes_kept, c.want.bytes_kept);
  }
}

// Without a new log to write, the pass counts as it would trim.
TEST_F(TrimPassTest, DryRunCountsTheSameAndWritesNothing) {
  const std::string log = CrLf({"first", "A bps on 07/01/91", kSeparator,
                                "B bps on 08/09/91", "x", kSeparator});
  Trim(log, 7);
  const Progress trimmed = progress_;
  const TrimSummary trimmed_summary = pass_->Summary();
  progress_ = Progress{};
  Open(log, 7);
  pass_ = std::make_unique<TrimPass>(
      TrimPassSetup{*files_, *old_file_, nullptr, *calendar_, screen_,
                    ShiftDate(calendar_->TodayDate(), -7), "ACTIVITY.001"},
      progress_);
  ASSERT_EQ(pass_->Run(), FileFailure{});
  ASSERT_EQ(pass_->Finish(), FileFailure{});
  EXPECT_EQ(progress_.lines_read, trimmed.lines_read);
  EXPECT_EQ(progress_.lines_trimmed, trimmed.lines_trimmed);
  EXPECT_EQ(progress_.lines_written, trimmed.lines_written);
  EXPECT_EQ(pass_->Summary().bytes_kept, trimmed_summary.bytes_kept);
  ASSERT_EQ(files_->CloseTextFile(*temp_file_), FileFailure{});
  EXPECT_EQ(scratch_.Read("ACTIVITY.$$$"), "") << "nothing written";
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

// Keeps the ranges that the pass says it drops.
class RecordedDrops final : public DroppedBytesSink {
 public:
  void Dropped(std::uint64_t begin, std::uint64_t end) override {
    ranges.emplace_back(begin, end);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

// The archive's source: the pass names exactly the bytes before the first
// kept session, the old log's first line among them, in order, each once,
// line ends as they stand, however the lines meet the buffer's edges.
TEST_F(TrimPassTest, SinkIsToldEveryDroppedByteOnceAndInOrder) {
  const std::string long_line(kSmallBuffer + 300, 'L');
  // Its date stands where the line's text is cut.
  const std::string long_session =
      "B bps on " + std::string(255 - 9 - 8, 'x') + "08/09/91" + long_line;
  const struct {
    const char* label;
    std::string log;
    std::string dropped;  // the log's first bytes
  } cases[] = {
      {"kept from the third session",
       CrLf({"first", "noise", "A bps on 07/01/91", kSeparator,
             "B bps on 08/02/91", "x", kSeparator, "C bps on 08/09/91", "y"}),
       CrLf({"first", "noise", "A bps on 07/01/91", kSeparator,
             "B bps on 08/02/91", "x", kSeparator})},
      {"nothing kept, an unfinished last line",
       CrLf({"first", "A bps on 07/01/91"}) + "cut off",
       CrLf({"first", "A bps on 07/01/91"}) + "cut off"},
      {"line feeds and returns alone",
       "first\nA bps on 07/01/91\r" + std::string(kSeparator) +
           "\nB bps on 08/09/91\n",
       "first\nA bps on 07/01/91\r" + std::string(kSeparator) + "\n"},
      {"dropped lines longer than the buffer",
       CrLf({long_line, "A bps on 07/01/91", long_line, kSeparator, long_line,
             "B bps on 08/09/91"}),
       CrLf(
           {long_line, "A bps on 07/01/91", long_line, kSeparator, long_line})},
      {"the first kept session longer than the buffer",
       CrLf({"first", "A bps on 07/01/91", kSeparator, long_session, "y"}),
       CrLf({"first", "A bps on 07/01/91", kSeparator})},
      {"marks at the end are no line",
       CrLf({"first", "A bps on 07/01/91"}) + "\x1a\x1a",
       CrLf({"first", "A bps on 07/01/91"})},
      {"only the first line", "first\r\n", "first\r\n"},
      {"the first session kept", CrLf({"first", "A bps on 08/09/91"}),
       CrLf({"first"})},
      {"an empty log", "", ""},
  };
  for (const std::size_t buffer : {kTransferBufferSize, kSmallBuffer}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(buffer));
      buffer_size_ = buffer;
      progress_ = Progress{};
      RecordedDrops drops;
      Open(c.log, 7);
      pass_->SendDroppedTo(&drops);
      ASSERT_EQ(pass_->Run(), FileFailure{});
      Close();
      std::uint64_t next = 0;
      for (const auto& [begin, end] : drops.ranges) {
        EXPECT_EQ(begin, next);
        EXPECT_LT(begin, end);
        next = end;
      }
      EXPECT_EQ(c.log.substr(0, next), c.dropped);
    }
  }
}

// Lines that the board appends while the pass has kept nothing yet are
// dropped as they are read, and named before the pass hands back.
TEST_F(TrimPassTest, SinkIsToldOfLinesDroppedInACatchUp) {
  RecordedDrops drops;
  Open(CrLf({"first", "A bps on 07/01/91"}), 7);
  pass_->SendDroppedTo(&drops);
  ASSERT_EQ(pass_->Run(), FileFailure{});
  Append(CrLf({"x", kSeparator, "B bps on 08/09/91"}));
  ASSERT_EQ(pass_->CatchUp().failure, FileFailure{});
  ASSERT_FALSE(drops.ranges.empty());
  EXPECT_EQ(drops.ranges.back().second,
            CrLf({"first", "A bps on 07/01/91", "x", kSeparator}).size());
  Close();
}

// Sessions dated after today, from a board clock that ran ahead: the one
// that starts the copy always counts; those behind it only where the pass
// was asked to look at every kept line, in a stretch or one at a time. Such
// a session is never the newest, nor is one whose date cannot be read; the
// newest is the latest date, wherever it stands.
TEST_F(TrimPassTest, NotesSessionsTheNewestAndThoseDatedAfterToday) {
  // Z (the first kept) is ahead; B and D behind it; C is today; E is older
  // than C although it comes after it; F cannot be read.
  const std::string kept =
      CrLf({"first", "Z bps on 08/12/91", "A bps on 08/09/91",
            "B bps on 08/11/91", "x", "C bps on 08/10/91", "D bps on 09/30/91",
            "E bps on 12/31/90", "F bps on 13/45/91"});
  // Nothing kept: the newest is among the dropped sessions, seen whether
  // or not the pass was asked.
  const std::string dropped =
      CrLf({"first", "A bps on 07/20/91", kSeparator, "B bps on 07/01/91",
            kSeparator, "C bps on 08/31/91", kSeparator});
  struct Case {
    const char* name;
    const std::string& log;
    bool asked;
    std::uint64_t sessions;
    std::uint64_t after_today;
    const char* newest;  // empty for none
  };
  const Case cases[] = {
      {"kept, not asked", kept, false, 1, 1, ""},
      {"kept, asked", kept, true, 7, 3, "08/10/91"},
      {"dropped, not asked", dropped, false, 3, 1, "07/20/91"},
      {"dropped, asked", dropped, true, 3, 1, "07/20/91"},
  };
  for (const Case& c : cases) {
    for (const std::size_t buffer : {kTransferBufferSize, kSmallBuffer}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(buffer));
      buffer_size_ = buffer;
      progress_ = Progress{};
      // C of `dropped` is after today and after the cutoff: it starts the
      // copy, so only the sessions before it are dropped.
      Open(c.log, 7);
      if (c.asked) pass_->LookAtKeptSessions();
      ASSERT_EQ(pass_->Run(), FileFailure{});
      Close();
      const TrimSummary summary = pass_->Summary();
      EXPECT_EQ(summary.sessions, c.sessions);
      EXPECT_EQ(summary.sessions_after_today, c.after_today);
      const DateNumber newest =
          *c.newest == 0 ? kInvalidDate
                         : calendar_->ParseDate(kDatePicture, c.newest);
      EXPECT_EQ(summary.newest_session, newest);
      EXPECT_EQ(summary.today, calendar_->TodayDate());
    }
  }
}

// The pass stops at its first failure and reads and writes nothing after
// it, whatever it is asked next: the new log holds what was written before
// the failure and no line behind a lost one.
TEST_F(TrimPassTest, StopsAtTheFirstFailure) {
  std::vector<std::string> lines = {"first", "A bps on 08/09/91"};
  for (int i = 0; i < 200; ++i)
    lines.push_back("kept line " + std::to_string(i));
  const std::string log = CrLf(lines);
  buffer_size_ = kSmallBuffer;
  Trim(log, 7);
  const std::string whole = written_;
  ASSERT_GT(whole.size(), 4 * kSmallBuffer);
  const struct {
    const char* label;
    Call call;
    int nth;  // counted from the pass's start
    int error;
    // What of the whole new log reaches the file.
    std::size_t written;
  } cases[] = {
      {"the second write fails", Call::kWrite, 2, ENOSPC, kSmallBuffer},
      {"the first write fails", Call::kWrite, 1, EIO, 0},
      {"the second read fails", Call::kRead, 2, EIO, std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    progress_ = Progress{};
    Open(log, 7);
    const int failing = syscalls_.Count(c.call) + c.nth;
    syscalls_.FailNth(c.call, failing, c.error);
    ASSERT_EQ(pass_->Run(), FileFailure::System(c.error));
    EXPECT_EQ(syscalls_.Count(c.call), failing);
    const int reads = syscalls_.Count(Call::kRead);
    const int writes = syscalls_.Count(Call::kWrite);
    const Progress at_failure = progress_;
    Append(CrLf({"more", "lines"}));
    EXPECT_EQ(pass_->CatchUp().failure, FileFailure::System(c.error));
    EXPECT_EQ(pass_->StartOver(), FileFailure::System(c.error));
    EXPECT_EQ(pass_->Finish(), FileFailure::System(c.error));
    EXPECT_EQ(syscalls_.Count(Call::kRead), reads);
    EXPECT_EQ(syscalls_.Count(Call::kWrite), writes);
    EXPECT_EQ(progress_.lines_read, at_failure.lines_read)
        << "no line taken after the failure, the one it cut neither";
    EXPECT_EQ(progress_.lines_written, at_failure.lines_written);
    const std::string file = scratch_.Read("ACTIVITY.$$$");
    if (c.written != std::string::npos) {
      EXPECT_EQ(file, whole.substr(0, c.written));
    } else {
      EXPECT_EQ(file, whole.substr(0, file.size())) << "a hole in it";
    }
  }
}

}  // namespace
}  // namespace kestro

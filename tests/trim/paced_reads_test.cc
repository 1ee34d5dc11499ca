#include "trim/paced_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "files/syscalls.h"
#include "support/fake_clock.h"
#include "support/forwarding_syscalls.h"
#include "support/scratch_dir.h"
#include "trim/log_lines.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

using test_support::FakeClock;
using test_support::ForwardingSyscalls;
using test_support::ScratchDir;

// A disk of a given speed: every read moves the fake clock on by the time
// its bytes take, and the sizes asked for are kept.
class TimedDisk final : public ForwardingSyscalls {
 public:
  TimedDisk(Syscalls& next, FakeClock& clock)
      : ForwardingSyscalls(next), clock_(clock) {}

  ssize_t Read(int fd, void* buffer, std::size_t count) override {
    asked.push_back(count);
    const ssize_t got = ForwardingSyscalls::Read(fd, buffer, count);
    if (!slow_reads_.empty()) {
      clock_.Advance(slow_reads_.front());
      slow_reads_.erase(slow_reads_.begin());
    } else if (got > 0) {
      clock_.Advance(got * 1000 / bytes_per_second);
    }
    return got;
  }

  // The next reads take these many milliseconds each, whatever their size.
  void ThenReadsTake(std::vector<std::int64_t> ms) { slow_reads_ = ms; }

  std::int64_t bytes_per_second = 8'000'000;
  std::vector<std::size_t> asked;

 private:
  FakeClock& clock_;
  std::vector<std::int64_t> slow_reads_;
};

// When, by the fake clock, the pass refreshed its listener.
class TimedListener final : public TrimListener {
 public:
  explicit TimedListener(FakeClock& clock) : clock_(clock) {}
  void StatusLine(std::string_view) override {}
  void Waiting(std::string_view) override {}
  void RefreshProgress(const Progress& progress) override {
    at_ms.push_back(Ms());
    last = progress;
  }
  std::int64_t Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               clock_.MonotonicNow())
        .count();
  }

  std::vector<std::int64_t> at_ms;
  Progress last;

 private:
  FakeClock& clock_;
};

// About 6.5 MB of sessions from 07/22/91 to 08/10/91, more than the
// transfer buffer holds, so that a read the size of the buffer shows.
std::string LargeLog() {
  const std::string rule(79, '-');
  std::string log = "first line of the board\r\n";
  for (int day = 1; day <= 31; ++day) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/91", day <= 21 ? 7 : 8,
                  day <= 21 ? day + 10 : day - 21);
    const std::string session = "CALLER from TOWN at 2400 bps on " +
                                std::string(date) + "\r\n  Read a message\r\n" +
                                rule + "\r\n";
    for (int i = 0; i < 1500; ++i) log += session;
  }
  return log;
}

class PacedReadsTest : public ::testing::Test {
 protected:
  PacedReadsTest() { scratch_.Write("ACTIVITY.001", LargeLog()); }

  ScratchDir scratch_;
  FakeClock clock_{1991, 8, 10};
  PosixSyscalls posix_;
  TimedDisk disk_{posix_, clock_};
  FileLayer files_{disk_};
};

// On a slow disk the listener hears of the figures at least ten times a
// fake second, from the first read on, in either of the pass's modes; on
// any disk the pass's result is the same.
TEST_F(PacedReadsTest, SlowDiskStillRefreshesTheListenerTenTimesASecond) {
  const std::vector<std::int64_t> speeds = {1'000'000, 8'000'000, 40'000'000,
                                            2'000'000'000};
  std::optional<Progress> first_result;
  for (const std::int64_t speed : speeds) {
    SCOPED_TRACE(speed);
    disk_.bytes_per_second = speed;
    TextFile old_log;
    TextFile temp_log;
    ASSERT_EQ(files_.OpenForReading(old_log, "ACTIVITY.001"), FileFailure{});
    ASSERT_EQ(files_.CreateTextFile(temp_log, "ACTIVITY.$$$"), FileFailure{});
    // The first line is taken as the program takes it, in a paced read.
    PacedReads first_read(files_, clock_);
    Line first;
    while (files_.NextLine(old_log, first) == LineRead::kMore) {
      ASSERT_TRUE(first_read.ReadMore(old_log).value);
    }
    Calendar calendar(clock_);
    TimedListener listener(clock_);
    Progress progress;
    TrimPass pass({files_, old_log, &temp_log, calendar, listener,
                   ShiftDate(calendar.TodayDate(), -10), "ACTIVITY.001"},
                  progress);
    const std::int64_t started = listener.Ms();
    ASSERT_EQ(pass.Run(), FileFailure{});
    ASSERT_EQ(pass.Finish(), FileFailure{});
    const std::int64_t ended = listener.Ms();
    ASSERT_EQ(files_.CloseTextFile(temp_log), FileFailure{});
    ASSERT_EQ(files_.CloseTextFile(old_log), FileFailure{});
    std::remove("ACTIVITY.$$$");

    ASSERT_FALSE(listener.at_ms.empty());
    EXPECT_LE(listener.at_ms.front() - started, 100);
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < listener.at_ms.size(); ++i) {
      longest = std::max(longest, listener.at_ms[i] - listener.at_ms[i - 1]);
    }
    EXPECT_LE(longest, 100) << "of a pass of " << ended - started << " ms";
    EXPECT_GT(listener.last.lines_trimmed, 0u);
    EXPECT_GT(listener.last.lines_written, 0u);
    if (!first_result) first_result = listener.last;
    EXPECT_EQ(listener.last.lines_read, first_result->lines_read);
    EXPECT_EQ(listener.last.lines_written, first_result->lines_written);
  }
}

// The size of each read follows how long the last one took.
TEST_F(PacedReadsTest, ReadsShrinkAfterASlowOneAndGrowBackToTheBuffer) {
  constexpr std::size_t kKiB = 1024;
  disk_.bytes_per_second = 4'000'000'000;
  TextFile old_log;
  ASSERT_EQ(files_.OpenForReading(old_log, "ACTIVITY.001"), FileFailure{});
  PacedReads reads(files_, clock_);
  // Quick reads double, up to the whole buffer. Each starts on an empty
  // buffer, so that only the pacing limits what it asks for.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(files_.ReadFromStart(old_log), FileFailure{});
    ASSERT_TRUE(reads.ReadMore(old_log).value);
  }
  EXPECT_EQ(disk_.asked,
            (std::vector<std::size_t>{64 * kKiB, 128 * kKiB, 256 * kKiB,
                                      512 * kKiB, 1024 * kKiB, 2048 * kKiB,
                                      4096 * kKiB, 4096 * kKiB}));
  struct Case {
    std::int64_t took_ms;
    std::size_t next;
  };
  // From a read of 4 MiB.
  const std::vector<Case> cases = {
      {250, 4096 * kKiB / 10},  // ten times too slow: a tenth
      {50, 4096 * kKiB / 2},    // twice too slow: half
      {10'000, 16 * kKiB},      // a stalled disk: no smaller than 16 KiB
      {0, 4096 * kKiB},         // no larger than the buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took_ms);
    while (reads.read_size() < kTransferBufferSize) {
      ASSERT_EQ(files_.ReadFromStart(old_log), FileFailure{});
      ASSERT_TRUE(reads.ReadMore(old_log).value);
    }
    ASSERT_EQ(files_.ReadFromStart(old_log), FileFailure{});
    disk_.ThenReadsTake({c.took_ms});
    ASSERT_TRUE(reads.ReadMore(old_log).value);
    EXPECT_EQ(reads.read_size(), c.next);
  }
}

}  // namespace
}  // namespace kestro

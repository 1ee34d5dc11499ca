// One run at a time in a directory, and the replacement that no signal can
// split: the log stages as a run takes them (the lock, the opening, the pass,
// the replacement), driven in-process with a fake clock.
#include "trim/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "calendar/day_number.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/fake_clock.h"
#include "support/fake_holders.h"
#include "support/faulty_syscalls.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/fatal_stopper.h"
#include "trim/log_replacement.h"
#include "trim/log_stage_context.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FakeClock;
using test_support::FakeHolders;
using test_support::FaultySyscalls;
using test_support::RecordingScreen;
using test_support::ScratchDir;

const std::string kLog =
    "banner\r\nA at 2400 bps on 08/09/91\r\n-------------------------\r\n";
const std::string kWaiting =
    "Waiting Waiting for another Kestro run in this directory.";

// The lock as another run holds it: its own open of the directory.
class OtherRun {
 public:
  OtherRun() : fd_(open(".", O_RDONLY | O_DIRECTORY)) {}
  ~OtherRun() { close(fd_); }
  bool Lock() { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void Unlock() { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// A stop as the log stages make it: the message and the reason they gave.
struct Stopped {
  std::string message;
  std::string reason;
};

class ThrowingStopper final : public FatalStopper {
 public:
  [[noreturn]] void FatalStop(const StopText& stop,
                              std::string_view reason) override {
    throw Stopped{stop.message(), std::string(reason)};
  }
};

class DirectoryLockTest : public ::testing::Test {
 protected:
  DirectoryLockTest() { scratch_.Write("ACTIVITY.001", kLog); }

  // The stages of /D7 /L1 on 10 August 1991, as a run takes them; 0 when
  // the log was replaced, 1 when the stages stopped.
  int Run() {
    try {
      TrimStages();
      return 0;
    } catch (const Stopped& stop) {
      stop_ = stop;
      return 1;
    }
  }
  void TrimStages() {
    const LogStageContext stage{files_,   faulty_,         clock_,
                                screen_,  stopper_,        "ACTIVITY.001",
                                holders_, kLockWaitLimitMs};
    DirectoryLock lock(faulty_);
    LockDirectory(stage, lock);
    LogFiles log_files(files_);
    OpenLogForTrimming(stage, log_files);
    Progress progress;
    TrimPass pass(
        TrimPassSetup{files_, log_files.old_log, &log_files.new_log.file(),
                      calendar_, screen_, ShiftDate(calendar_.TodayDate(), -7),
                      "ACTIVITY.001"},
        progress);
    pass.Run();
    ReplaceLog(stage, log_files, pass);
  }
  bool Saw(const std::string& event) const {
    return std::find(screen_.events.begin(), screen_.events.end(), event) !=
           screen_.events.end();
  }

  ScratchDir scratch_;
  FakeClock clock_{1991, 8, 10, 3, 15};
  Calendar calendar_{clock_};
  RecordingScreen screen_;
  ThrowingStopper stopper_;
  std::optional<Stopped> stop_;
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
  FileLayer files_{faulty_};
  FakeHolders holders_;
  OtherRun other_;
};

TEST_F(DirectoryLockTest, WaitsForTheOtherRunThenTrims) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 6, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Saw(kWaiting));
  EXPECT_EQ(
      std::count(clock_.waits().begin(), clock_.waits().end(), kLockRetryMs), 5)
      << "five tries, after the first, a retry apart";
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").find("banner"), std::string::npos);
}

// The status line counts the seconds of the wait, once each, and stops
// counting when the lock is taken.
TEST_F(DirectoryLockTest, WaitCountsItsSecondsUntilTheLockIsFree) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 26, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  const auto& events = screen_.events;
  const auto waiting = std::find(events.begin(), events.end(), kWaiting);
  ASSERT_NE(waiting, events.end());
  std::vector<std::string> counted;
  for (auto e = waiting + 1; e != events.end(); ++e) {
    if (e->starts_with("StillWaiting")) counted.push_back(*e);
  }
  EXPECT_EQ(counted,
            (std::vector<std::string>{"StillWaiting 1", "StillWaiting 2"}));
  EXPECT_EQ(*(waiting + 3), "StatusLine Opening ACTIVITY.001 for trimming.")
      << "the count goes right before the log is opened";
}

TEST_F(DirectoryLockTest, GivesUpAfterTheBoundAndTouchesNothing) {
  ASSERT_TRUE(other_.Lock());
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Saw(kWaiting));
  ASSERT_TRUE(stop_.has_value());
  EXPECT_EQ(
      stop_->message,
      "ERROR!  Another Kestro run holds this directory.  Program Halted!");
  EXPECT_EQ(stop_->reason, "gave up after waiting 10 minutes");
  EXPECT_EQ(std::count_if(screen_.events.begin(), screen_.events.end(),
                          [](const std::string& e) {
                            return e.starts_with("StillWaiting");
                          }),
            kLockWaitLimitMs / 1000)
      << "once a second";
  EXPECT_NE(std::find(screen_.events.begin(), screen_.events.end(),
                      "StillWaiting 600"),
            screen_.events.end());
  EXPECT_EQ(clock_.waits().size(),
            static_cast<std::size_t>(kLockWaitLimitMs / kLockRetryMs));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
  EXPECT_EQ(scratch_.List(), (std::vector<std::string>{"ACTIVITY.001"}));
}

TEST_F(DirectoryLockTest, HeldUntilTheLogIsReplacedAndNoLonger) {
  bool held_at_rename = false;
  faulty_.Before(Call::kRename, 1, [&] {
    OtherRun second;
    held_at_rename = !second.Lock();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(held_at_rename);
  EXPECT_FALSE(Saw(kWaiting));
  EXPECT_TRUE(other_.Lock()) << "given up with the lock";
}

// The new log takes the old one's place while no signal can end the run
// between the steps.
TEST_F(DirectoryLockTest, ReplacementHappensWhileSignalsAreHeld) {
  EXPECT_EQ(Run(), 0);
  const std::vector<Call>& trace = faulty_.trace();
  const auto rename = std::find(trace.begin(), trace.end(), Call::kRename);
  ASSERT_NE(rename, trace.end());
  // The hold in force at the rename: the last one taken before it.
  const auto hold = std::find(std::make_reverse_iterator(rename), trace.rend(),
                              Call::kHoldSignals);
  ASSERT_NE(hold, trace.rend());
  EXPECT_EQ(std::find(hold.base(), rename, Call::kReleaseSignals), rename);
  const auto release = std::find(rename, trace.end(), Call::kReleaseSignals);
  EXPECT_LT(std::find(rename, trace.end(), Call::kSyncCurrentDirectory),
            release);
  EXPECT_EQ(faulty_.Count(Call::kHoldSignals),
            faulty_.Count(Call::kReleaseSignals));
}

// A board node appends at every moment of the replacement: to the old file
// before the rename, to the new one after it. Each line is in the new log
// once, in order.
TEST_F(DirectoryLockTest, LinesAppendedAroundTheRenameAreKept) {
  const auto append = [](const char* text) {
    return [text] {
      std::ofstream out("ACTIVITY.001", std::ios::binary | std::ios::app);
      out << text;
    };
  };
  faulty_.Before(Call::kHoldSignals, 1, append("before the hold\r\n"));
  faulty_.Before(Call::kRename, 1, append("just before the rename\r\n"));
  faulty_.Before(Call::kSyncCurrentDirectory, 1,
                 append("after the rename\r\n"));
  EXPECT_EQ(Run(), 0);
  const std::string log = scratch_.Read("ACTIVITY.001");
  EXPECT_TRUE(
      log.ends_with("-------------------------\r\nbefore the hold\r\n"
                    "just before the rename\r\nafter the rename\r\n"))
      << log;
}

// A node that found the old log by its name just before the rename writes
// its line a moment after the first look at the old file: the line is
// still copied, behind what the new log holds by then.
TEST_F(DirectoryLockTest, ALineWrittenLateToTheOldFileIsKept) {
  int old_file = -1;
  faulty_.Before(Call::kRename, 1,
                 [&] { old_file = open("ACTIVITY.001", O_WRONLY | O_APPEND); });
  int looks_after_rename = 0;
  faulty_.Before(Call::kFstat, test_support::FaultySyscalls::kEveryCall, [&] {
    if (old_file < 0 || ++looks_after_rename != 3) return;
    const std::string late = "written late\r\n";
    EXPECT_EQ(write(old_file, late.data(), late.size()),
              static_cast<ssize_t>(late.size()));
    close(old_file);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(scratch_.Read("ACTIVITY.001").ends_with("written late\r\n"));
}

}  // namespace
}  // namespace kestro

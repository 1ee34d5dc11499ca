// One run at a time in a directory, and the replacement that no signal can
// split, driven in-process with a fake clock.
#include "trim/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/faulty_syscalls.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"
#include "trim/syscalls.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::RunRig;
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

class DirectoryLockTest : public ::testing::Test {
 protected:
  DirectoryLockTest() { scratch_.Write("ACTIVITY.001", kLog); }

  int Run(const std::vector<std::string>& arguments = {"/D7", "/L1"}) {
    return rig_.Run(faulty_, arguments);
  }
  bool Saw(const std::string& event) const {
    return std::find(rig_.screen.events.begin(), rig_.screen.events.end(),
                     event) != rig_.screen.events.end();
  }

  ScratchDir scratch_;
  RunRig rig_{1991, 8, 10, 3, 15};
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
  OtherRun other_;
};

TEST_F(DirectoryLockTest, WaitsForTheOtherRunThenTrims) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 6, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Saw(kWaiting));
  EXPECT_EQ(std::count(rig_.clock.waits().begin(), rig_.clock.waits().end(),
                       kLockRetryMs),
            5)
      << "five tries, after the first, a retry apart";
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").find("banner"), std::string::npos);
}

// The status line counts the seconds of the wait, once each, and stops
// counting when the lock is taken.
TEST_F(DirectoryLockTest, WaitCountsItsSecondsUntilTheLockIsFree) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 26, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  const auto& events = rig_.screen.events;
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
  const std::string message =
      "ERROR!  Another Kestro run holds this directory.  Program Halted!";
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Saw(kWaiting));
  EXPECT_EQ(rig_.screen.events.back(), "ErrorWindow " + message);
  EXPECT_EQ(std::count_if(rig_.screen.events.begin(), rig_.screen.events.end(),
                          [](const std::string& e) {
                            return e.starts_with("StillWaiting");
                          }),
            kLockWaitLimitMs / 1000)
      << "once a second";
  EXPECT_NE(std::find(rig_.screen.events.begin(), rig_.screen.events.end(),
                      "StillWaiting 600"),
            rig_.screen.events.end());
  EXPECT_EQ(rig_.clock.waits().size(),
            static_cast<std::size_t>(kLockWaitLimitMs / kLockRetryMs));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
  EXPECT_NE(scratch_.Read("kestro.err").find(message), std::string::npos);
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: Another Kestro run holds this directory: gave "
            "up after waiting 10 minutes\n");
}

// A dry run changes nothing, so it neither takes the lock nor waits for it.
TEST_F(DirectoryLockTest, DryRunDoesNotWaitForARunningTrim) {
  ASSERT_TRUE(other_.Lock());
  EXPECT_EQ(Run({"-n", "/D7", "/L1"}), 0);
  EXPECT_TRUE(rig_.clock.waits().empty());
  EXPECT_EQ(faulty_.Count(Call::kFlock), 0);
  EXPECT_NE(rig_.console.text.find("Log: ACTIVITY.001\n"), std::string::npos);
  EXPECT_TRUE(rig_.screen.events.empty());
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
  EXPECT_TRUE(other_.Lock()) << "given up when the run ended";
}

// The new log takes the old one's place while no signal can end the run
// between the steps.
TEST_F(DirectoryLockTest, ReplacementHappensWhileSignalsAreHeld) {
  EXPECT_EQ(Run(), 0);
  const std::vector<Call>& trace = faulty_.trace();
  const auto hold = std::find(trace.begin(), trace.end(), Call::kHoldSignals);
  const auto rename = std::find(trace.begin(), trace.end(), Call::kRename);
  const auto release =
      std::find(trace.begin(), trace.end(), Call::kReleaseSignals);
  ASSERT_NE(rename, trace.end());
  EXPECT_LT(hold, rename);
  EXPECT_LT(rename, release);
  EXPECT_LT(std::find(rename, trace.end(), Call::kSyncCurrentDirectory),
            release);
  EXPECT_EQ(faulty_.Count(Call::kHoldSignals), 1);
  EXPECT_EQ(faulty_.Count(Call::kReleaseSignals), 1);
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

// The directory lock as a whole run in-process uses it: a dry run never
// takes it, a run that gave up waiting records and says its stop, and a
// completed run leaves the directory free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/faulty_syscalls.h"
#include "support/other_run_lock.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"
#include "trim/directory_lock.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::OtherRunLock;
using test_support::RunRig;
using test_support::ScratchDir;

const std::string kLog =
    "banner\r\nA at 2400 bps on 08/09/91\r\n-------------------------\r\n";

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() { scratch_.Write("ACTIVITY.001", kLog); }

  int Run(const std::vector<std::string>& arguments = {"/D7", "/L1"}) {
    return rig_.Run(faulty_, arguments);
  }

  ScratchDir scratch_;
  RunRig rig_{1991, 8, 10, 3, 15};
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
  OtherRunLock other_;
};

TEST_F(RunLockTest, GivingUpIsRecordedShownAndSaid) {
  ASSERT_TRUE(other_.Lock());
  const std::string message =
      "ERROR!  Another Kestro run holds this directory.  Program Halted!";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(rig_.screen.events.back(), "ErrorWindow " + message);
  EXPECT_EQ(rig_.clock.waits().size(),
            static_cast<std::size_t>(kLockWaitLimitMs / kLockRetryMs));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
  EXPECT_EQ(scratch_.List(), (std::vector<std::string>{
                                 "ACTIVITY.001", "kestro.err", "kestro.lck"}))
      << "nothing but the record and the other run's lock file";
  EXPECT_NE(scratch_.Read("kestro.err").find(message), std::string::npos);
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: Another Kestro run holds this directory: gave "
            "up after waiting 10 minutes\n");
}

// A dry run changes nothing, so it neither takes the lock nor waits for it.
TEST_F(RunLockTest, DryRunDoesNotWaitForARunningTrim) {
  ASSERT_TRUE(other_.Lock());
  EXPECT_EQ(Run({"-n", "/D7", "/L1"}), 0);
  EXPECT_TRUE(rig_.clock.waits().empty());
  EXPECT_EQ(faulty_.Count(Call::kFlock), 0);
  EXPECT_NE(rig_.console.text.find("Log: ACTIVITY.001\n"), std::string::npos);
  EXPECT_TRUE(rig_.screen.events.empty());
}

TEST_F(RunLockTest, ACompletedRunLeavesTheDirectoryFree) {
  EXPECT_EQ(Run(), 0);
  EXPECT_GE(faulty_.Count(Call::kFlock), 1) << "the run took the lock";
  EXPECT_TRUE(other_.Lock()) << "and gave it up when it ended";
}

}  // namespace
}  // namespace kestro

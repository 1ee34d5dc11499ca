// A dry run's failures, produced in-process by faults at the file layer's
// system calls: one line on standard error, no record, no file touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/faulty_syscalls.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::RunRig;
using test_support::ScratchDir;

// More than one transfer buffer, so that the pass reads more than once.
std::string LargeLog() {
  // The size is tested before each append, so the log ends on a whole line just past the limit: 8
  // bytes of banner and 7585 lines of 27 bytes make 204803, against 204800.
  std::string log = "banner\r\n";
  while (log.size() < 200 * 1024) log += "A at 2400 bps on 08/09/91\r\n";
  return log;
}

TEST(DryRunTest, AFailureIsOneLineOnStandardErrorAndTouchesNothing) {
  const struct {
    const char* what;
    // Called once the log is written and before the run starts; it changes the directory at once
    // or plants a fault for later.
    std::function<void(FaultySyscalls&)> arrange;
    std::string line;
  } rows[] = {
      {"the log is missing", [](FaultySyscalls&) { unlink("ACTIVITY.001"); },
       "ACTIVITY.001 not found: No such file or directory"},
      {"the log is a symbolic link",
       [](FaultySyscalls&) {
         rename("ACTIVITY.001", "elsewhere");
         // Fails if the name is still taken, so this also covers the unchecked rename.
         ASSERT_EQ(symlink("elsewhere", "ACTIVITY.001"), 0);
       },
       "ACTIVITY.001 is a symbolic link: links are never followed"},
      {"the log cannot be opened",
       [](FaultySyscalls& f) { f.FailNth(Call::kOpen, 1, EACCES); },
       "Opening ACTIVITY.001: Permission denied"},
      {"its first line cannot be read",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 1, EIO); },
       "Reading ACTIVITY.001: Input/output error"},
      {"a read fails in the middle of the log",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 2, EIO); },
       "Reading ACTIVITY.001: Input/output error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", LargeLog());
    PosixSyscalls real;
    FaultySyscalls faulty(real);
    row.arrange(faulty);
    // Listed after the row's own changes, so that a log it unlinked or renamed does not count
    // against the run.
    const std::vector<std::string> names = scratch.List();
    RunRig rig(1991, 8, 10, 9, 15);
    EXPECT_EQ(rig.Run(faulty, {"-n", "/D7", "/L1"}), 1);
    EXPECT_EQ(rig.errors.text, "kestro: /srv/bbs: " + row.line + "\n");
    EXPECT_EQ(rig.console.text, "");
    EXPECT_TRUE(rig.screen.events.empty());
    EXPECT_EQ(scratch.List(), names);
    // The listing compares names alone; the count of writes is what speaks for the contents.
    EXPECT_EQ(faulty.Count(Call::kWrite), 0);
    // No directory lock is taken, which is why the log is the first open here.
    EXPECT_EQ(faulty.Count(Call::kFlock), 0);
  }
}

}  // namespace
}  // namespace kestro

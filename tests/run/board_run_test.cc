// A run over all the board's logs, in-process: a log that stops ends only
// itself while the lock stays held, an error log that cannot be written
// still ends the run, and held logs wait after the others, all within one
// bound on a fake clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/forwarding_syscalls.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ForwardingSyscalls;
using test_support::RunRig;
using test_support::ScratchDir;

const std::string kRule(79, '-');

// Each log with a caller of its own, kept at /D7 on 08/10/91.
std::string LogText(int number) {
  return "banner\r\nOLD at 2400 bps on 07/01/91\r\n" + kRule + "\r\nCALLER " +
         std::to_string(number) + " at 2400 bps on 08/09/91\r\n" + kRule +
         "\r\n";
}
std::string Trimmed(int number) {
  return "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" + kRule +
         "\r\nCALLER " + std::to_string(number) +
         " at 2400 bps on 08/09/91\r\n" + kRule + "\r\n";
}
std::string Name(int number) { return "ACTIVITY.00" + std::to_string(number); }

// The system calls, with what matters to the lock noted in order: "lock"
// when the directory is locked, "unlock" when its descriptor closes, and
// "open <name>" for each log opened.
class LockWatch final : public ForwardingSyscalls {
 public:
  LockWatch() : ForwardingSyscalls(real_) {}
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = ForwardingSyscalls::Open(path, flags, mode);
    if (std::string_view(path).starts_with("ACTIVITY.0")) {
      events.push_back("open " + std::string(path));
    }
    return fd;
  }
  int Flock(int fd, int operation) override {
    const int result = ForwardingSyscalls::Flock(fd, operation);
    if (result == 0 && (operation & LOCK_EX) != 0) {
      lock_fd_ = fd;
      events.push_back("lock");
    }
    return result;
  }
  int Close(int fd) override {
    if (fd == lock_fd_) {
      events.push_back("unlock");
      lock_fd_ = -1;
    }
    return ForwardingSyscalls::Close(fd);
  }

  std::vector<std::string> events;

 private:
  PosixSyscalls real_;
  int lock_fd_ = -1;
};

class BoardRunTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    return rig_.Run(syscalls_, arguments);
  }
  void WriteLogs(int count) {
    for (int n = 1; n <= count; ++n) scratch_.Write(Name(n), LogText(n));
  }
  // The screen's events that tell one log from the next.
  std::vector<std::string> LogEvents() const {
    std::vector<std::string> kept;
    for (const std::string& event : rig_.screen.events) {
      if (event.starts_with("StatusLine Opening") ||
          event.starts_with("LogErrorWindow") ||
          event.starts_with("ErrorWindow") || event.starts_with("Waiting") ||
          event == "ClearProgress" || event.starts_with("TearDownWindows") ||
          event == "ShowClosingScreen") {
        kept.push_back(event);
      }
    }
    return kept;
  }
  std::vector<std::string> Records() const {
    const std::string text = scratch_.Read("kestro.err");
    std::vector<std::string> messages;
    for (std::size_t at = text.find(kRule); at != std::string::npos;
         at = text.find(kRule, at + 1)) {
      const std::size_t begin = at + kRule.size() + 2;
      messages.push_back(text.substr(begin, text.find("\r\n", begin) - begin));
    }
    return messages;
  }

  ScratchDir scratch_;
  RunRig rig_{1991, 8, 10, 14, 30};
  LockWatch syscalls_;
};

TEST_F(BoardRunTest, AStoppedLogEndsOnlyItselfUnderTheOneLock) {
  WriteLogs(3);
  std::filesystem::remove(Name(2));
  std::filesystem::create_directory(Name(2));
  EXPECT_EQ(Run({"--all", "/D7"}), 1);
  const std::string not_found =
      "ERROR! ACTIVITY.002 not found.  Program Halted!";
  EXPECT_EQ(LogEvents(), (std::vector<std::string>{
                             "StatusLine Opening ACTIVITY.001 for trimming.",
                             "ClearProgress",
                             "LogErrorWindow " + not_found,
                             "ClearProgress",
                             "StatusLine Opening ACTIVITY.003 for trimming.",
                             "TearDownWindows 7",
                             "ShowClosingScreen",
                         }));
  EXPECT_EQ(syscalls_.events,
            (std::vector<std::string>{"lock", "open ACTIVITY.001",
                                      "open ACTIVITY.003", "unlock"}));
  EXPECT_EQ(scratch_.Read(Name(1)), Trimmed(1));
  EXPECT_EQ(scratch_.Read(Name(3)), Trimmed(3));
  EXPECT_EQ(Records(), std::vector<std::string>{not_found});
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: ACTIVITY.002 not found: Is a directory\n");
  // The stop of one log does not put the console back: the run goes on.
  EXPECT_EQ(rig_.console.text, "");
}

TEST_F(BoardRunTest, EveryLogTrimmedIsACompletedRun) {
  WriteLogs(2);
  EXPECT_EQ(Run({"/D7", "--all", "-v"}), 0);
  EXPECT_EQ(scratch_.Read(Name(1)), Trimmed(1));
  EXPECT_EQ(scratch_.Read(Name(2)), Trimmed(2));
  EXPECT_FALSE(scratch_.Exists("kestro.err"));
  EXPECT_EQ(rig_.errors.text, "");
  // One summary a log, each with its own figures.
  const std::string& out = rig_.console.text;
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_TRUE(out.starts_with("Log: ACTIVITY.001; "));
  EXPECT_NE(out.find("\nLog: ACTIVITY.002; "), std::string::npos);
}

// Without its error log the run cannot say what went wrong with the next
// logs either: it ends there, as a run of one log does.
TEST_F(BoardRunTest, AnErrorLogThatCannotBeWrittenEndsTheRun) {
  WriteLogs(3);
  std::filesystem::remove(Name(1));
  std::filesystem::create_directory(Name(1));
  std::filesystem::create_directory("kestro.err");
  EXPECT_EQ(Run({"--all", "/D7"}), 1);
  EXPECT_EQ(scratch_.Read(Name(2)), LogText(2));
  EXPECT_EQ(scratch_.Read(Name(3)), LogText(3));
  EXPECT_EQ(std::count(syscalls_.events.begin(), syscalls_.events.end(),
                       "open ACTIVITY.002"),
            0);
  EXPECT_NE(rig_.errors.text.find("Writing to the error log"),
            std::string::npos);
}

// Logs 2 and 3 are held open all the time: each is put aside at once, and
// tried again after log 4; the first of them is waited for until the bound
// runs out, the second not at all.
TEST_F(BoardRunTest, HeldLogsAreTriedLastWithinOneBound) {
  WriteLogs(4);
  std::vector<ino_t> held;
  for (const int n : {2, 3}) {
    struct stat status;
    ASSERT_EQ(stat(Name(n).c_str(), &status), 0);
    held.push_back(status.st_ino);
  }
  rig_.holders.answer = [&](int) {
    const ino_t inode = rig_.holders.asked.back().second;
    if (std::find(held.begin(), held.end(), inode) == held.end()) {
      return HolderScan{};
    }
    return HolderScan{{LogHolder{4242, "dosemu"}}, {}};
  };
  const auto start = rig_.clock.MonotonicNow();
  EXPECT_EQ(Run({"--all", "/D7", "--wait=30"}), 1);
  const auto waited = rig_.clock.MonotonicNow() - start;
  EXPECT_GE(waited, std::chrono::seconds(30));
  EXPECT_LT(waited, std::chrono::seconds(31));
  const std::string held_2 =
      "ERROR!  ACTIVITY.002 is held open by another program.  Program Halted!";
  const std::string held_3 =
      "ERROR!  ACTIVITY.003 is held open by another program.  Program Halted!";
  EXPECT_EQ(LogEvents(),
            (std::vector<std::string>{
                "StatusLine Opening ACTIVITY.001 for trimming.",
                "ClearProgress",
                "StatusLine Opening ACTIVITY.002 for trimming.",
                "ClearProgress",
                "StatusLine Opening ACTIVITY.003 for trimming.",
                "ClearProgress",
                "StatusLine Opening ACTIVITY.004 for trimming.",
                "ClearProgress",
                "StatusLine Opening ACTIVITY.002 for trimming.",
                "Waiting Waiting for PID 4242 (dosemu) to close ACTIVITY.002.",
                "LogErrorWindow " + held_2,
                "ClearProgress",
                "StatusLine Opening ACTIVITY.003 for trimming.",
                "LogErrorWindow " + held_3,
                "TearDownWindows 7",
                "ShowClosingScreen",
            }));
  EXPECT_EQ(Records(), (std::vector<std::string>{held_2, held_3}));
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: ACTIVITY.002 is held open by another program: "
            "PID 4242 (dosemu) kept it open for 30 seconds\n"
            "kestro: /srv/bbs: ACTIVITY.003 is held open by another program: "
            "PID 4242 (dosemu) kept it open for 0 seconds\n");
  for (const int n : {1, 4}) EXPECT_EQ(scratch_.Read(Name(n)), Trimmed(n));
  for (const int n : {2, 3}) EXPECT_EQ(scratch_.Read(Name(n)), LogText(n));
  EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
}

// A dry run over the board takes no lock and records nothing: a log that
// cannot be read is its line, and the others are still reported, a row
// each in one table.
TEST_F(BoardRunTest, DryRunReportsEachLogItCanRead) {
  WriteLogs(3);
  std::filesystem::remove(Name(2));
  std::filesystem::create_directory(Name(2));
  EXPECT_EQ(Run({"-n", "--all", "/D7"}), 1);
  EXPECT_EQ(rig_.console.text,
            "Log           Sessions  First kept  Newest      Age    Kept bytes"
            "  Dropped bytes\n"
            "ACTIVITY.001         2  08/09/91    08/09/91      1           115"
            "            110\n"
            "ACTIVITY.003         2  08/09/91    08/09/91      1           115"
            "            110\n");
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: ACTIVITY.002 not found: Is a directory\n");
  EXPECT_TRUE(rig_.screen.events.empty());
  EXPECT_EQ(
      std::count(syscalls_.events.begin(), syscalls_.events.end(), "lock"), 0);
  EXPECT_FALSE(scratch_.Exists("kestro.err"));
  for (const int n : {1, 3}) EXPECT_EQ(scratch_.Read(Name(n)), LogText(n));
}

TEST_F(BoardRunTest, NoLogIsOneLineAndNoRecord) {
  scratch_.Write("ACTIVITY.251", LogText(1));
  EXPECT_EQ(Run({"--all", "/D7"}), 1);
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: No activity log found: none of ACTIVITY.001 to "
            "ACTIVITY.250 is here\n");
  EXPECT_TRUE(rig_.screen.events.empty());
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.251"});
}

// The directory is entered through the system calls, and the lines name
// it as the system names it then.
TEST_F(BoardRunTest, DirectoryOptionEntersTheBoardAndNamesIt) {
  std::filesystem::create_directory("the board");
  scratch_.Write("the board/ACTIVITY.001", LogText(1));
  std::filesystem::create_directory("the board/ACTIVITY.002");
  EXPECT_EQ(Run({"/D7", "--all", "-C", "the board"}), 1);
  std::filesystem::current_path(scratch_.path());
  EXPECT_EQ(scratch_.Read("the board/ACTIVITY.001"), Trimmed(1));
  EXPECT_EQ(rig_.errors.text,
            "kestro: " + std::filesystem::canonical("the board").string() +
                ": ACTIVITY.002 not found: Is a directory\n");
}

}  // namespace
}  // namespace kestro

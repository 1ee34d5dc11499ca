// Finding the processes that hold a file open for writing: real processes
// in the real /proc, and a made-up /proc for what a run may not be able to
// see.
#include "trim/proc_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/holding_process.h"
#include "support/scratch_dir.h"
#include "trim/log_holders.h"

namespace kestro {
namespace {

using test_support::HoldingProcess;
using test_support::ScratchDir;

struct stat StatOf(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
  return status;
}

HolderScan FindHoldersOf(LogHolders& holders, const std::string& name) {
  const struct stat status = StatOf(name);
  return holders.Find(WatchedFile{status.st_dev, status.st_ino});
}

struct Holding {
  const char* name;
  const char* file;
  int flags;
  bool holder;
};

TEST(ProcHoldersTest, FindsTheOtherProcessesThatMayWriteTheFile) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", "log\r\n");
  scratch.Write("other", "other\r\n");
  const Holding rows[] = {
      {"appender", "ACTIVITY.001", O_WRONLY | O_APPEND, true},
      {"rewriter", "ACTIVITY.001", O_RDWR, true},
      {"writer", "ACTIVITY.001", O_WRONLY, true},
      {"reader", "ACTIVITY.001", O_RDONLY, false},
      {"elsewhere", "other", O_WRONLY | O_APPEND, false},
  };
  std::vector<std::unique_ptr<HoldingProcess>> processes;
  std::vector<LogHolder> want;
  for (const Holding& row : rows) {
    HoldingProcess::Options options;
    options.path = row.file;
    options.flags = row.flags;
    options.name = row.name;
    processes.push_back(std::make_unique<HoldingProcess>(options));
    ASSERT_TRUE(processes.back()->WaitUntilOpen()) << row.name;
    if (row.holder) want.push_back({processes.back()->pid(), row.name});
  }
  // This process is never its own holder.
  const int own = open("ACTIVITY.001", O_WRONLY | O_APPEND);

  ProcHolders holders;
  HolderScan scan = FindHoldersOf(holders, "ACTIVITY.001");
  std::sort(
      scan.holders.begin(), scan.holders.end(),
      [](const LogHolder& a, const LogHolder& b) { return a.pid < b.pid; });
  ASSERT_EQ(scan.holders.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(scan.holders[i].pid, want[i].pid);
    EXPECT_EQ(scan.holders[i].program, want[i].program);
  }
  if (geteuid() == 0) {
    EXPECT_TRUE(scan.visibility.SawEveryProcess());
  }

  for (auto& process : processes) EXPECT_TRUE(process->Close());
  EXPECT_TRUE(FindHoldersOf(holders, "ACTIVITY.001").holders.empty())
      << "closed: no longer a holder";
  close(own);
}

// With a descriptor that reads the file, a granted read lease says that
// nobody else writes to it, without a look at the processes: a /proc that
// does not exist shows which answers came from the lease. A writer, this
// process's own included, makes the system refuse the lease, and the look
// at the processes decides.
TEST(ProcHoldersTest, AReadLeaseSpeaksForAQuietFileAndNeverHidesAWriter) {
  struct Row {
    const char* name;
    int child_flags;  // -1: no child holds the file
    bool own_writer;
    bool pass_descriptor;
    bool saw_every_process;
  };
  const Row rows[] = {
      {"nobody else", -1, false, true, true},
      {"a reader", O_RDONLY, false, true, true},
      {"an appender", O_WRONLY | O_APPEND, false, true, false},
      {"a rewriter", O_RDWR, false, true, false},
      {"this process writing", -1, true, true, false},
      {"no descriptor", -1, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", "log\r\n");
    std::unique_ptr<HoldingProcess> child;
    if (row.child_flags >= 0) {
      HoldingProcess::Options options;
      options.path = "ACTIVITY.001";
      options.flags = row.child_flags;
      child = std::make_unique<HoldingProcess>(options);
      ASSERT_TRUE(child->WaitUntilOpen());
    }
    const int own = row.own_writer ? open("ACTIVITY.001", O_WRONLY) : -1;
    const int reading = open("ACTIVITY.001", O_RDONLY);
    ASSERT_GE(reading, 0);
    const struct stat status = StatOf("ACTIVITY.001");
    ProcHolders holders("/nonexistent/proc");
    const HolderScan scan = holders.Find(WatchedFile{
        status.st_dev, status.st_ino, row.pass_descriptor ? reading : -1});
    EXPECT_TRUE(scan.holders.empty());
    EXPECT_EQ(scan.visibility.SawEveryProcess(), row.saw_every_process);
    // The lease was given back: a writer opens the file at once.
    const int writer = open("ACTIVITY.001", O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer, 0) << strerror(errno);
    close(writer);
    close(reading);
    if (own >= 0) close(own);
    if (child) {
      EXPECT_TRUE(child->Close());
    }
  }
}

// The lease refused, the processes are looked at and the writer is named.
TEST(ProcHoldersTest, AWriterIsNamedWhenTheLeaseIsRefused) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", "log\r\n");
  HoldingProcess::Options options;
  options.path = "ACTIVITY.001";
  options.name = "dosemu";
  HoldingProcess child(options);
  ASSERT_TRUE(child.WaitUntilOpen());
  const int reading = open("ACTIVITY.001", O_RDONLY);
  const struct stat status = StatOf("ACTIVITY.001");
  ProcHolders holders;
  const HolderScan scan =
      holders.Find(WatchedFile{status.st_dev, status.st_ino, reading});
  ASSERT_EQ(scan.holders.size(), 1u);
  EXPECT_EQ(scan.holders[0].pid, child.pid());
  EXPECT_EQ(scan.holders[0].program, "dosemu");
  close(reading);
  EXPECT_TRUE(child.Close());
}

// A /proc of our own making: process 1 is there unless the list hides it,
// process 50 holds the log for writing, and the entries of `unseen` cannot
// be looked into.
class MadeUpProc {
 public:
  explicit MadeUpProc(const std::filesystem::path& root) : root_(root) {
    std::filesystem::create_directories(root_);
  }
  void Process(const std::string& pid, const std::string& comm) {
    std::filesystem::create_directories(root_ / pid / "fd");
    std::filesystem::create_directories(root_ / pid / "fdinfo");
    ScratchDir::WriteHere(root_ / pid / "comm", comm);
  }
  void OpenFile(const std::string& pid, const std::string& fd,
                const std::filesystem::path& target, const std::string& info) {
    std::filesystem::create_symlink(target, root_ / pid / "fd" / fd);
    ScratchDir::WriteHere(root_ / pid / "fdinfo" / fd, info);
  }
  // Its open files cannot be listed: fd is not a directory.
  void Unseen(const std::string& pid) {
    std::filesystem::create_directories(root_ / pid);
    ScratchDir::WriteHere(root_ / pid / "fd", "");
  }

 private:
  std::filesystem::path root_;
};

struct MadeUpCase {
  const char* what;
  bool with_process_one;
  std::string flags;  // process 50's, as fdinfo gives them
  int unseen;
  std::vector<LogHolder> holders;
  std::string unseen_text;
};

TEST(ProcHoldersTest, ReadsTheFlagsAndSaysWhatItCouldNotSee) {
  const std::vector<MadeUpCase> rows = {
      {"write only", true, "0100001", 0, {{50, "dosemu"}}, ""},
      {"read and write", true, "02", 0, {{50, "dosemu"}}, ""},
      {"read only, large file", true, "0100000", 0, {}, ""},
      {"flags cannot be read", true, "", 0, {{50, "dosemu"}}, ""},
      {"another user's processes",
       true,
       "0",
       2,
       {},
       "2 processes cannot be looked into"},
      {"hidden processes",
       false,
       "0",
       1,
       {},
       "other users' processes are hidden; 1 process cannot be looked into"},
  };
  for (const MadeUpCase& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", "log\r\n");
    MadeUpProc proc(scratch.path() / "proc");
    if (row.with_process_one) proc.Process("1", "init\n");
    proc.Process("50", "dosemu\n");
    proc.OpenFile("50", "0", "/dev/null", "flags:\t02\n");
    proc.OpenFile("50", "7", scratch.path() / "ACTIVITY.001",
                  row.flags.empty()
                      ? "pos:\t0\n"
                      : "pos:\t0\nflags:\t" + row.flags + "\nmnt_id:\t1\n");
    for (int i = 0; i < row.unseen; ++i) proc.Unseen(std::to_string(60 + i));
    proc.Process("self", "not a process\n");

    ProcHolders holders((scratch.path() / "proc").string());
    const HolderScan scan = FindHoldersOf(holders, "ACTIVITY.001");
    ASSERT_EQ(scan.holders.size(), row.holders.size());
    for (std::size_t i = 0; i < row.holders.size(); ++i) {
      EXPECT_EQ(HolderName(scan.holders[i]), HolderName(row.holders[i]));
    }
    EXPECT_EQ(UnseenProcesses(scan.visibility), row.unseen_text);
    EXPECT_EQ(scan.visibility.SawEveryProcess(), row.unseen_text.empty());
  }
}

TEST(ProcHoldersTest, WithoutAProcessListNothingIsSeen) {
  ProcHolders holders("/nonexistent/proc");
  const HolderScan scan = holders.Find(WatchedFile{1, 1});
  EXPECT_TRUE(scan.holders.empty());
  EXPECT_FALSE(scan.visibility.SawEveryProcess());
  EXPECT_EQ(UnseenProcesses(scan.visibility),
            "the process list cannot be read");
}

}  // namespace
}  // namespace kestro

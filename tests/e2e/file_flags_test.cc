// The log's file flags (chattr) on real file systems: a trim keeps those
// that a new file can take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_log.h"
#include "support/loop_file_system.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::BoardLog;
using test_support::LoopFileSystem;
using test_support::RunBinary;
using test_support::ScratchDir;

// The file's flags, or -1 when they cannot be read.
int FlagsOf(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) close(fd);
  return flags;
}

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Adds `flags` to the file's own.
bool AddFlags(const std::filesystem::path& file, int flags) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int now = 0;
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 &&
                   (now |= flags, ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
  if (fd >= 0) close(fd);
  return set;
}

constexpr int kNoCow = FS_NOCOW_FL;
constexpr int kNoDump = FS_NODUMP_FL;
constexpr int kNoAtime = FS_NOATIME_FL;

struct FlagsCase {
  const char* type;
  // Set on the log (while empty, as No-CoW must be), on the directory
  // (which new files inherit), and what the trimmed log is to have.
  int log_flags;
  int directory_flags;
  int kept;
};

void PrintTo(const FlagsCase& c, std::ostream* out) {
  *out << c.type << " log " << c.log_flags << " directory "
       << c.directory_flags;
}

class FileFlagsTest : public ::testing::TestWithParam<FlagsCase> {
 protected:
  ScratchDir scratch_;
};

// A trimmed log has the flags the old one had, whichever the directory
// gives a new file; its lines are trimmed as on any file system.
TEST_P(FileFlagsTest, TrimmedLogKeepsTheFlagsANewFileCanTake) {
  const FlagsCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  LoopFileSystem disk(scratch_.path() / "disk", c.type);
  if (!disk.mounted()) GTEST_SKIP() << "no loop device or mkfs." << c.type;
  const std::filesystem::path log = disk.where() / "ACTIVITY.001";
  ScratchDir::WriteHere(log, "");
  ASSERT_TRUE(AddFlags(log, c.log_flags)) << std::strerror(errno);
  ASSERT_TRUE(AddFlags(disk.where(), c.directory_flags))
      << std::strerror(errno);
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << BoardLog(60, 2);
  }
  const int other_flags = FlagsOf(log) & ~(kNoCow | kNoDump | kNoAtime);
  std::filesystem::current_path(disk.where());
  const auto result = RunBinary(KESTRO_BINARY, {"/D30", "/L1"});
  std::filesystem::current_path(scratch_.path());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(FlagsOf(log), other_flags | c.kept);
  EXPECT_FALSE(std::filesystem::exists(disk.where() / "ACTIVITY.$$$"));
  const std::string trimmed = Read(log);
  EXPECT_NE(trimmed.find("trimmed by Kestro"), std::string::npos);
  EXPECT_LT(trimmed.size(), BoardLog(60, 2).size());
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, FileFlagsTest,
    ::testing::Values(
        // The busy log that a sysop marked No-CoW, and not backed up.
        FlagsCase{"btrfs", kNoCow | kNoDump, 0, kNoCow | kNoDump},
        FlagsCase{"btrfs", kNoAtime, 0, kNoAtime},
        // A log made before its directory was marked stays as it was.
        FlagsCase{"btrfs", 0, kNoCow, 0},
        // ext4 has no No-CoW; no-dump and no-atime are kept.
        FlagsCase{"ext4", kNoDump | kNoAtime, 0, kNoDump | kNoAtime},
        FlagsCase{"ext4", 0, kNoDump, 0}),
    [](const auto& each) {
      return std::string(each.param.type) + "_" + std::to_string(each.index);
    });

// A sysop's Ctrl-C, or systemd's SIGTERM, at each of the calls that read
// and set the flags (strace delivers it as the call is made): the run ends
// as an interrupted run does, the log as it was and no ACTIVITY.$$$.
TEST(FileFlagsInterruptTest, InterruptAtEachFlagCallLeavesTheLogUnchanged) {
  constexpr char kStrace[] = "/usr/bin/strace";
  if (geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "no strace";
  ScratchDir scratch;
  LoopFileSystem disk(scratch.path() / "disk", "btrfs");
  if (!disk.mounted()) GTEST_SKIP() << "no loop device or mkfs.btrfs";
  const std::filesystem::path log = disk.where() / "ACTIVITY.001";
  const std::string text = BoardLog(60, 2);
  const auto write_log = [&] {
    std::filesystem::remove(log);
    ScratchDir::WriteHere(log, "");
    ASSERT_TRUE(AddFlags(log, kNoCow));
    std::ofstream(log, std::ios::binary | std::ios::app) << text;
  };
  // LeakSanitizer, in a sanitized build, cannot work under ptrace.
  const auto untraceable_leaks_off = [] {
    const char* options = getenv("ASAN_OPTIONS");
    const std::string more =
        std::string(options != nullptr ? options : "") + ":detect_leaks=0";
    return setenv("ASAN_OPTIONS", more.c_str(), 1) == 0;
  };
  std::filesystem::current_path(disk.where());
  // Which of the run's ioctl calls are the flags' ones, counted from 1.
  write_log();
  const auto traced = RunBinary(
      kStrace, {"-f", "-qq", "-e", "trace=ioctl", KESTRO_BINARY, "/D30", "/L1"},
      untraceable_leaks_off);
  ASSERT_EQ(traced.exit_code, 0) << traced.err;
  std::vector<int> flag_calls;
  std::istringstream calls(traced.err);
  int nth = 0;
  for (std::string line; std::getline(calls, line);) {
    if (line.find("ioctl(") == std::string::npos) continue;
    ++nth;
    if (line.find("FS_IOC_") != std::string::npos) flag_calls.push_back(nth);
  }
  // The log's, the new log's, and the setting on the new log.
  ASSERT_EQ(flag_calls.size(), 3u) << traced.err;
  for (const int call : flag_calls) {
    SCOPED_TRACE(call);
    write_log();
    const auto result =
        RunBinary(kStrace,
                  {"-f", "-qq", "-o", "/dev/null", "-e", "trace=ioctl", "-e",
                   "inject=ioctl:signal=SIGTERM:when=" + std::to_string(call),
                   KESTRO_BINARY, "/D30", "/L1"},
                  untraceable_leaks_off);
    // strace ends as its tracee did.
    EXPECT_EQ(result.signal, SIGTERM) << result.exit_code << result.err;
    EXPECT_NE(result.err.find(": interrupted; ACTIVITY.001 unchanged\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Read(log), text);
    EXPECT_EQ(FlagsOf(log) & kNoCow, kNoCow);
    EXPECT_FALSE(std::filesystem::exists(disk.where() / "ACTIVITY.$$$"));
  }
  std::filesystem::current_path(scratch.path());
}

}  // namespace
}  // namespace kestro

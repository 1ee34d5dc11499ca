// The real program's --keep-months over a directory with archives of many
// months, beside files that only look like them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/archive_nights.h"
#include "support/gunzip.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::BinaryResult;
using test_support::DayOfSessions;
using test_support::GzipMember;
using test_support::RunBinary;
using test_support::ScratchDir;

namespace fs = std::filesystem;

constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 5678;

BinaryResult Kestro(const std::vector<std::string>& arguments) {
  return RunBinary(KESTRO_BINARY, arguments);
}

// The log's archive of the month `back` months before this one.
std::string Month(int back) {
  return test_support::ArchiveName("ACTIVITY.001", back);
}

void Write(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

// A day of sessions for each of the last 30 days.
std::string Board() {
  std::string board = "Activity log of the board\r\n";
  for (int days_ago = 30; days_ago > 0; --days_ago) {
    board += DayOfSessions(days_ago, 0);
  }
  return board;
}

// What a run could change of each entry of `directory`: its kind, size,
// inode and modification time.
std::map<std::string, std::string> Entries(const std::string& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat status;
    EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
    entries[entry.path().filename().string()] =
        std::to_string(status.st_mode) + " " + std::to_string(status.st_size) +
        " " + std::to_string(status.st_ino) + " " +
        std::to_string(status.st_mtim.tv_sec) + "." +
        std::to_string(status.st_mtim.tv_nsec);
  }
  return entries;
}

// A board whose log has archives of this month and the five before, all
// its own (as root, of the log's user), and beside them files of older
// months that are not: an archive of another program, a link to one of
// the log's, a second name of one, and (as root) another user's.
class KeepMonthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = geteuid() == 0;
    Write("ACTIVITY.001", Board());
    ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
    if (root_) {
      ASSERT_EQ(chown(".", kOwner, kGroup), 0);
      ASSERT_EQ(chown("ACTIVITY.001", kOwner, kGroup), 0);
    }
    const BinaryResult first = Kestro({"--archive", "/D25", "/L1"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(scratch_.Exists(Month(0)));
    for (int back = 1; back <= 5; ++back) Copy(Month(0), Month(back));
    Write(Month(6), GzipMember("another program's lines\n"));
    Own(Month(6));
    ASSERT_EQ(symlink(Month(1).c_str(), Month(7).c_str()), 0);
    Copy(Month(0), "spare.gz");
    ASSERT_EQ(link("spare.gz", Month(8).c_str()), 0);
    if (root_) {
      Copy(Month(0), Month(9));
      ASSERT_EQ(chown(Month(9).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(mkdir(Month(10).c_str(), 0755), 0);
    Copy(Month(0), test_support::ArchiveName("ACTIVITY.002", 5));
    Write("notes.txt", "the sysop's notes\n");
  }

  void Copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(fs::copy_file(from, to));
    Own(to);
  }

  // The log's owner's, with the log's mode.
  void Own(const std::string& name) {
    ASSERT_EQ(chmod(name.c_str(), 0640), 0);
    if (root_) {
      ASSERT_EQ(chown(name.c_str(), kOwner, kGroup), 0);
    }
  }

  ScratchDir scratch_;
  bool root_ = false;
};

// --keep-months=2 keeps this month's and the last month's archives of the
// log's own and removes its older ones, oldest first in the -v line; every
// other entry of the directory stays as it was, and a dry run before it
// names the same files and changes nothing.
TEST_F(KeepMonthsTest, KeepsExactlyTheLastMonthsOfItsOwn) {
  const std::string removed =
      Month(5) + ", " + Month(4) + ", " + Month(3) + ", " + Month(2);
  const auto before = Entries(".");
  BinaryResult result =
      Kestro({"-n", "--archive", "--keep-months=2", "/D20", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("\nOld archives to remove: " + removed + "\n"),
            std::string::npos)
      << result.out;
  const std::string kept_line = "\nOld archives kept, not Kestro's own: ";
  EXPECT_NE(result.out.find(kept_line), std::string::npos) << result.out;
  for (const std::string& kept :
       {Month(7) + " (a symbolic link)", Month(8) + " (2 names)",
        Month(6) + " (its first member is not one of the log's archive)",
        Month(10) + " (not a regular file)"}) {
    EXPECT_NE(result.out.find(kept), std::string::npos) << kept << "\n"
                                                        << result.out;
  }
  // Every log's dry run says it below its table.
  result = Kestro({"-n", "--all", "--archive", "--keep-months=2", "/D20"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(
      result.out.find("\nACTIVITY.001: Old archives to remove: " + removed),
      std::string::npos)
      << result.out;
  EXPECT_EQ(Entries("."), before);

  result = Kestro({"-v", "--archive", "--keep-months=2", "/D20", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("; Old archives removed: " + removed + ";"),
            std::string::npos)
      << result.out;
  if (root_) {
    EXPECT_NE(result.out.find(Month(9) + " (it belongs to nobody, the log to "),
              std::string::npos)
        << result.out;
  }
  auto after = Entries(".");
  auto expected = before;
  for (int back = 2; back <= 5; ++back) {
    EXPECT_EQ(after.count(Month(back)), 0u) << Month(back);
    expected.erase(Month(back));
  }
  // What the trim itself changes.
  for (const char* changed : {"ACTIVITY.001", "kestro.lck"}) {
    expected.erase(changed);
    after.erase(changed);
  }
  expected.erase(Month(0));
  after.erase(Month(0));
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(scratch_.Exists(Month(1)));

  // The next run finds nothing more to remove.
  result = Kestro({"-v", "--archive", "--keep-months=2", "/D19", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("; Old archives removed: none;"), std::string::npos)
      << result.out;
}

// An old archive that cannot be removed (its directory is not the log
// owner's to write) stops the run once the log is trimmed: exit 1, the
// stop recorded and said, the archive left.
TEST_F(KeepMonthsTest, AnArchiveThatCannotBeRemovedStopsTheRun) {
  ASSERT_EQ(mkdir("old", 0755), 0);
  if (root_) {
    ASSERT_EQ(chown("old", kOwner, kGroup), 0);
  }
  const BinaryResult first = Kestro({"--archive=old", "/D22", "/L1"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(rename(Month(3).c_str(), ("old/" + Month(3)).c_str()), 0);
  ASSERT_EQ(chmod("old", 0555), 0);
  const BinaryResult result =
      Kestro({"--archive=old", "--keep-months=2", "/D20", "/L1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Removing the old archives of ACTIVITY.001: old/" +
                            Month(3) +
                            ": Permission denied; the log "
                            "was trimmed"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(scratch_.Exists("old/" + Month(3)));
  std::ifstream error_log("kestro.err");
  const std::string record((std::istreambuf_iterator<char>(error_log)), {});
  EXPECT_NE(record.find("ERROR!  Removing the old archives of ACTIVITY.001.  "
                        "Program Halted!"),
            std::string::npos)
      << record;
  ASSERT_EQ(chmod("old", 0755), 0);
}

// What the run's trim and its removal of old archives call after the
// rename that puts the new log in place: each call's name, and how many of
// that name came before the rename.
struct CallsAfterRename {
  std::map<std::string, int> before;
  std::vector<std::string> after;
};

CallsAfterRename TraceAfterRename(const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {"-o", "calls.trace", KESTRO_BINARY};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(
      RunBinary("/usr/bin/strace", traced,
                [] { return setenv("ASAN_OPTIONS", "detect_leaks=0", 1) == 0; })
          .exit_code,
      0);
  std::ifstream trace("calls.trace");
  CallsAfterRename calls;
  bool renamed = false;
  for (std::string line; std::getline(trace, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_of(" +-<") != std::string::npos) continue;
    if (renamed) {
      calls.after.push_back(name);
    } else {
      ++calls.before[name];
    }
    renamed = renamed || name == "rename";
  }
  std::filesystem::remove("calls.trace");
  return calls;
}

// SIGTERM at each system call after the new log took the old one's place,
// the removal of the old archives among them: whatever was removed by
// then, the log and this month's archive hold every line of the board once,
// the archive verifies, and a file that is not the program's own stays.
TEST(KeepMonthsSignalTest, ASignalAfterTheRenameLosesNoLine) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  ScratchDir scratch;
  const std::vector<std::string> trim = {"--archive", "--keep-months=1", "/D20",
                                         "/L1"};
  const std::string board = Board();
  // The board as the night before left it, made once and written back
  // before each run.
  Write("ACTIVITY.001", board);
  ASSERT_EQ(Kestro({"--archive", "/D25", "/L1"}).exit_code, 0);
  const std::string archive = test_support::ReadFile(Month(0));
  const std::string night_log = test_support::ReadFile("ACTIVITY.001");
  const auto prepare = [&] {
    for (const auto& entry : fs::directory_iterator(".")) {
      fs::remove(entry.path());
    }
    Write("ACTIVITY.001", night_log);
    for (const int back : {0, 2, 3}) Write(Month(back), archive);
    ASSERT_EQ(symlink(Month(2).c_str(), Month(4).c_str()), 0);
  };
  prepare();
  const CallsAfterRename calls = TraceAfterRename(trim);
  ASSERT_FALSE(scratch.Exists(Month(2)));
  ASSERT_GT(std::count(calls.after.begin(), calls.after.end(), "unlinkat"), 1);
  std::map<std::string, int> seen = calls.before;
  int injected = 0;
  for (const std::string& name : calls.after) {
    const int nth = ++seen[name];
    // How often the threads wait for each other varies from run to run.
    if (name == "futex" || name == "exit_group") continue;
    SCOPED_TRACE(name + " " + std::to_string(nth));
    prepare();
    const std::vector<std::string> traced = {
        "-o",
        "/dev/null",
        "-e",
        "trace=" + name,
        "-e",
        "inject=" + name + ":signal=TERM:when=" + std::to_string(nth),
        KESTRO_BINARY,
        trim[0],
        trim[1],
        trim[2],
        trim[3]};
    const BinaryResult result = RunBinary("/usr/bin/strace", traced, [] {
      return setenv("ASAN_OPTIONS", "detect_leaks=0", 1) == 0;
    });
    ++injected;
    const std::string log = test_support::ReadFile("ACTIVITY.001");
    const std::size_t rule_end = log.find("\r\n", log.find("\r\n") + 2) + 2;
    const auto archived =
        test_support::Gunzip(test_support::ReadFile(Month(0)));
    ASSERT_TRUE(archived.has_value());
    EXPECT_EQ(archived->bytes + log.substr(rule_end), board);
    EXPECT_TRUE(fs::is_symlink(Month(4)));
    // The old copies hold the same run again, which the check would call
    // an overlap: this month's file alone.
    for (const int back : {2, 3, 4}) fs::remove(Month(back));
    const BinaryResult check = Kestro({"--verify", "/L1"});
    EXPECT_EQ(check.exit_code, 0) << result.err << check.out << check.err;
    EXPECT_NE(check.out.find(": 2 runs, "), std::string::npos) << check.out;
    if (HasFailure()) return;
  }
  std::printf("%d signals injected\n", injected);
}

}  // namespace
}  // namespace kestro

// The real program on real files in a scratch directory, without a
// terminal, as cron runs it. Dates are relative to today.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/todays_texts.h"

namespace kestro {
namespace {

using testing::BinaryResult;
using testing::ScratchDir;

const std::string kRule(79, '-');

using testing::DateText;
using testing::TodaysHeader;
using testing::TodaysRecordStart;

std::string Session(int days_ago) {
  return "CALLER " + std::to_string(days_ago) + " from TOWN at 2400 bps on " +
         DateText(days_ago) + "\r\n  Read a message\r\n" + kRule + "\r\n";
}

// Sixty days of sessions, one a day, the newest today.
std::string SixtyDayLog() {
  std::string log = "Activity log of the board\r\n";
  for (int days_ago = 59; days_ago >= 0; --days_ago) log += Session(days_ago);
  return log;
}

class BinaryTest : public ::testing::Test {
 protected:
  BinaryResult Kestro(const std::vector<std::string>& arguments) {
    return testing::RunBinary(KESTRO_BINARY, arguments);
  }
  ScratchDir scratch_;
};

TEST_F(BinaryTest, TrimsToTheLastDaysAndPrintsNothing) {
  scratch_.Write("ACTIVITY.001", SixtyDayLog());
  const BinaryResult result = Kestro({"/D30", "/L1"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  std::string kept;
  for (int days_ago = 29; days_ago >= 0; --days_ago) kept += Session(days_ago);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), TodaysHeader() + kept);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
}

TEST_F(BinaryTest, SecondRunKeepsOneHeaderAndTheSameSessions) {
  scratch_.Write("ACTIVITY.007", SixtyDayLog());
  ASSERT_EQ(Kestro({"-d30", "-l7"}).exit_code, 0);
  const std::string once = scratch_.Read("ACTIVITY.007");
  ASSERT_EQ(Kestro({"/D30", "/L7"}).exit_code, 0);
  EXPECT_EQ(scratch_.Read("ACTIVITY.007"), once);
}

TEST_F(BinaryTest, CommandLineErrorShowsUsageAndTouchesNothing) {
  scratch_.Write("ACTIVITY.001", "x\r\n");
  const BinaryResult result = Kestro({"/D30", "/L251"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Command line error - Activity Logs must fall in "
                            "the range 1..250!\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Usage: KESTRO [options]\n"), std::string::npos);
  // Piped output carries no escape sequences.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
}

// The failures of opening and replacing the log, produced by real faults.
struct FailureCase {
  const char* what;
  void (*arrange)(const ScratchDir&);
  std::string message;
  // What the two files hold afterwards; "-" for absent, "*" for the trimmed
  // log, "=" for the old log unchanged.
  std::string old_log;
  std::string temp;
};

TEST_F(BinaryTest, EveryFailureEndsWithMessageRecordAndExitCode1) {
  static const std::string old_log = SixtyDayLog();
  const FailureCase cases[] = {
      {"log missing", [](const ScratchDir&) {},
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "-", "-"},
      {"log is a directory",
       [](const ScratchDir&) { mkdir("ACTIVITY.001", 0755); },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "dir", "-"},
      {"log is a FIFO", [](const ScratchDir&) { mkfifo("ACTIVITY.001", 0644); },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "fifo", "-"},
      {"read-only left-over temporary file",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.Write("ACTIVITY.$$$", "left over\r\n");
         s.MakeReadOnly("ACTIVITY.$$$");
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "=", "left over\r\n"},
      {"symbolic link planted at the temporary name",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.Write("victim", "must stay\r\n");
         symlink("victim", "ACTIVITY.$$$");
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "=", "link"},
      {"directory at the temporary name",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         mkdir("ACTIVITY.$$$", 0755);
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "=", "dir"},
      {"read-only log: read and trimmed, then not replaced",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.MakeReadOnly("ACTIVITY.001");
       },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!", "=",
       "*"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.arrange(dir);
    const BinaryResult result = Kestro({"/D30", "/L1"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        dir.Read("kestro.err").substr(0, TodaysRecordStart(c.message).size()),
        TodaysRecordStart(c.message));
    std::string kept;
    for (int days_ago = 29; days_ago >= 0; --days_ago)
      kept += Session(days_ago);
    const auto check = [&](const std::string& name, const std::string& want) {
      struct stat st {};
      const bool present = lstat(name.c_str(), &st) == 0;
      if (want == "-") {
        EXPECT_FALSE(present) << name;
      } else if (want == "dir") {
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
      } else if (want == "fifo") {
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
      } else if (want == "link") {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
        EXPECT_EQ(dir.Read("victim"), "must stay\r\n");
      } else {
        chmod(name.c_str(), 0644);
        EXPECT_EQ(dir.Read(name), want == "="   ? old_log
                                  : want == "*" ? TodaysHeader() + kept
                                                : want)
            << name;
      }
    };
    check("ACTIVITY.001", c.old_log);
    check("ACTIVITY.$$$", c.temp);
  }
}

TEST_F(BinaryTest, LeftOverTemporaryFileIsEmptiedAndUsedAgain) {
  scratch_.Write("ACTIVITY.001", SixtyDayLog());
  scratch_.Write("ACTIVITY.$$$", std::string(100000, 'z'));
  EXPECT_EQ(Kestro({"/D30", "/L1"}).exit_code, 0);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").find('z'), std::string::npos);
}

TEST_F(BinaryTest, UnwritableErrorLogGivesTheLogFailureStop) {
  scratch_.Write("kestro.err", "old\r\n");
  scratch_.MakeReadOnly("kestro.err");
  const BinaryResult result = Kestro({"/D30", "/L1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "\a\nERROR!  Writing to the error log.  Program halted!\n");
  EXPECT_EQ(scratch_.Read("kestro.err"), "old\r\n");
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// A file system of its own, small enough to fill. Needs the right to mount
// (root on Linux); the test is skipped elsewhere.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& where, const char* size)
      : where_(where) {
    mkdir(where_.c_str(), 0755);
    const std::string command = "mount -t tmpfs -o size=" + std::string(size) +
                                " kestro-test " + where_ + " 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) {
      const std::string command = "umount " + where_;
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "umount";
    }
  }
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

TEST_F(BinaryTest, DiskThatFillsDuringThePassLeavesTheOldLogIntact) {
  const std::string where = (scratch_.path() / "small").string();
  SmallFileSystem fs(where, "512k");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  // About 300 KiB of sessions that all stay: the new log cannot fit beside
  // the old one in 512 KiB.
  std::string log = "Activity log of the board\r\n";
  while (log.size() < 300 * 1024) log += Session(0);
  chdir(where.c_str());
  scratch_.Write("small/ACTIVITY.001", log);
  const BinaryResult result = Kestro({"/D30", "/L1"});
  chdir(scratch_.path().c_str());
  const std::string message = "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, message + "\n");
  EXPECT_EQ(scratch_.Read("small/ACTIVITY.001"), log);
  // The incomplete copy is gone, so the disk has room again: for the
  // board's next lines, and for the whole error record.
  EXPECT_FALSE(scratch_.Exists("small/ACTIVITY.$$$"));
  const std::string record = scratch_.Read("small/kestro.err");
  EXPECT_EQ(record.substr(0, TodaysRecordStart(message).size()),
            TodaysRecordStart(message));
  EXPECT_EQ(record.size(), TodaysRecordStart(message).size() + 18);
}

// Logs whose bytes are not what a board writes still trim, and keep every
// byte of what they keep.
TEST_F(BinaryTest, HostileBytesAreCopiedAsTheyAre) {
  const std::string nul_line("NUL\0inside\0line", 15);
  const std::string high = "\xb3\xcd\xff\x07\x1b[2J";
  const std::string log =
      "first\r\n" + Session(1) + nul_line + "\r\n" + high +
      "\r\nlone\nline feed\r\na \x1a typed by a caller\r\n" +
      "last\r\n\x1a\x1a";
  scratch_.Write("ACTIVITY.001", log);
  EXPECT_EQ(Kestro({"/D30", "/L1"}).exit_code, 0);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"),
            TodaysHeader() + Session(1) + nul_line + "\r\n" + high +
                "\r\nlone\r\nline feed\r\na \x1a typed by a caller\r\n" +
                "last\r\n");
}

TEST_F(BinaryTest, MemoryDoesNotGrowWithTheLengthOfALine) {
  const auto peak_for_line_of = [&](std::size_t bytes) {
    // Written a piece at a time: a forked child counts the pages that its
    // parent holds until it runs the program.
    std::ofstream out("ACTIVITY.001", std::ios::binary);
    out << "first\r\n" << Session(0);
    const std::string piece(1 << 16, 'x');
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = std::min(left, piece.size());
      out.write(piece.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    out.close();
    const BinaryResult result = Kestro({"/D30", "/L1"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(scratch_.Read("ACTIVITY.001"),
              TodaysHeader() + Session(0) + std::string(255, 'x') + "\r\n");
    return result.max_resident_kib;
  };
  const long small = peak_for_line_of(1 << 10);
  const long large = peak_for_line_of(96 << 20);
  EXPECT_LT(large - small, 8 * 1024) << small << " KiB vs " << large << " KiB";
}

}  // namespace
}  // namespace kestro

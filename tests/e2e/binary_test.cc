// The real program on real files in a scratch directory, without a
// terminal, as cron runs it. Dates are relative to today.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/failure_reason.h"
#include "support/file_state.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/small_file_system.h"
#include "support/stop_line.h"
#include "support/todays_texts.h"

namespace kestro {
namespace {

using test_support::BinaryResult;
using test_support::ExpectFileState;
using test_support::FileState;
using test_support::ScratchDir;
using test_support::SmallFileSystem;
using test_support::StopLine;
using test_support::StopLinePrefix;

// Ends each session that Session() makes, so two neighbouring sessions cannot run together in a
// comparison.
const std::string kRule(79, '-');

using test_support::DateText;
using test_support::TodaysHeader;
using test_support::TodaysRecordStart;

// The number in the CALLER line makes each day's session unlike the others, so one that is lost,
// doubled or out of place shows when whole files are compared. Session(1) reads "CALLER 1 from
// TOWN ..." with yesterday's date.
std::string Session(int days_ago) {
  return "CALLER " + std::to_string(days_ago) + " from TOWN at 2400 bps on " +
         DateText(days_ago) + "\r\n  Read a message\r\n" + kRule + "\r\n";
}

// Sixty days of sessions, one a day, the newest today.
std::string SixtyDayLog() {
  // The old header line. A trim puts TodaysHeader() in its place, so no expected text contains it.
  std::string log = "Activity log of the board\r\n";
  // Counts down because a log grows at its end: the oldest session, 59 days back, comes first and
  // today's last.
  for (int days_ago = 59; days_ago >= 0; --days_ago) log += Session(days_ago);
  return log;
}

class BinaryTest : public ::testing::Test {
 protected:
  // Passes no directory, so the program works on the log in the current directory. The bare file
  // names in the tests rely on the same directory.
  BinaryResult Kestro(const std::vector<std::string>& arguments) {
    return test_support::RunBinary(KESTRO_BINARY, arguments);
  }
  // gtest builds the fixture anew for each test, so no test sees another's files.
  ScratchDir scratch_;
};

TEST_F(BinaryTest, TrimsToTheLastDaysAndPrintsNothing) {
  scratch_.Write("ACTIVITY.001", SixtyDayLog());
  const BinaryResult result = Kestro({"/D30", "/L1"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  std::string kept;
  // Thirty days count today as the first: 29 down to 0 stay, and the session of 30 days ago is the
  // newest one dropped.
  for (int days_ago = 29; days_ago >= 0; --days_ago) kept += Session(days_ago);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), TodaysHeader() + kept);
  // An exact list also shows that neither ACTIVITY.$$$ nor kestro.err is left after a good run.
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
}

TEST_F(BinaryTest, SecondRunKeepsOneHeaderAndTheSameSessions) {
  scratch_.Write("ACTIVITY.007", SixtyDayLog());
  // The two runs spell their options differently on purpose: a dash with small letters must mean
  // the same as a slash with capitals, and 7 must name ACTIVITY.007 both times.
  ASSERT_EQ(Kestro({"-d30", "-l7"}).exit_code, 0);
  const std::string once = scratch_.Read("ACTIVITY.007");
  ASSERT_EQ(Kestro({"/D30", "/L7"}).exit_code, 0);
  // Equal bytes mean that the second run recognised the header of the first and replaced it;
  // otherwise headers would pile up, one a run.
  EXPECT_EQ(scratch_.Read("ACTIVITY.007"), once);
}

TEST_F(BinaryTest, CommandLineErrorShowsUsageAndTouchesNothing) {
  scratch_.Write("ACTIVITY.001", "x\r\n");
  // 251 is the first number past the range. The log that does exist, 001, must not be taken
  // instead.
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
  // A plain function pointer, so the lambdas in the table cannot capture. It returns void because
  // ASSERT_EQ, used in some of them, demands that.
  void (*arrange)(const ScratchDir&);
  // Expected twice: in the stop line on standard error and at the start of the record in
  // kestro.err.
  std::string message;
  std::string reason;  // on standard error, after the message
  // What the two files hold afterwards.
  FileState old_log;
  // The state of ACTIVITY.$$$. It is absent where the run stops before making its copy, and
  // otherwise shows what was in the way or the finished copy.
  FileState temp;
};

TEST_F(BinaryTest, EveryFailureEndsWithMessageRecordAndExitCode1) {
  // Static so that the captureless lambdas below can name it.
  static const std::string old_log = SixtyDayLog();
  std::string kept;
  for (int days_ago = 29; days_ago >= 0; --days_ago) kept += Session(days_ago);
  const FileState unchanged = FileState::Bytes(old_log);
  const FileState absent = FileState::Absent();
  const FileState victim_untouched = FileState::SymbolicLink();
  // Shared by the cases where something at the temporary name is not removed. The run then stops
  // at opening, before the log is changed; a plain writable leftover is cleared away instead, as a
  // later test shows.
  const std::string taken = FailureReason(EEXIST);
  const FailureCase cases[] = {
      {"log missing", [](const ScratchDir&) {},
       "ERROR! ACTIVITY.001 not found.  Program Halted!",
       "No such file or directory", absent, absent},
      {"log is a directory",
       [](const ScratchDir&) { mkdir("ACTIVITY.001", 0755); },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "Is a directory",
       FileState::Directory(), absent},
      {"log is a FIFO", [](const ScratchDir&) { mkfifo("ACTIVITY.001", 0644); },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "not a regular file",
       FileState::Fifo(), absent},
      {"read-only left-over temporary file",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.Write("ACTIVITY.$$$", "left over\r\n");
         s.MakeReadOnly("ACTIVITY.$$$");
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", taken, unchanged,
       FileState::Bytes("left over\r\n")},
      {"symbolic link planted at the temporary name",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.Write("victim", "must stay\r\n");
         // Opening through the link would write into victim. Both are checked afterwards: the link
         // is still a link, and victim keeps its bytes.
         ASSERT_EQ(symlink("victim", "ACTIVITY.$$$"), 0);
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", taken, unchanged,
       victim_untouched},
      {"directory at the temporary name",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         mkdir("ACTIVITY.$$$", 0755);
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", taken, unchanged,
       FileState::Directory()},
      {"hard link planted at the temporary name",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         s.Write("victim", "must stay\r\n");
         // A hard link looks like a regular file, so only its second name gives it away.
         // Truncating it in place would empty victim as well.
         ASSERT_EQ(link("victim", "ACTIVITY.$$$"), 0);
       },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", taken, unchanged,
       FileState::Bytes("must stay\r\n")},
      {"log is a symbolic link",
       [](const ScratchDir& s) {
         s.Write("victim", "must stay\r\n");
         ASSERT_EQ(symlink("victim", "ACTIVITY.001"), 0);
       },
       "ERROR!  ACTIVITY.001 is a symbolic link.  Program Halted!",
       "links are never followed", victim_untouched, absent},
      {"read-only log: read and trimmed, then not replaced",
       [](const ScratchDir& s) {
         s.Write("ACTIVITY.001", old_log);
         // The one case that gets as far as the rename: the complete trimmed copy stays at
         // ACTIVITY.$$$ while the log keeps all sixty days.
         s.MakeReadOnly("ACTIVITY.001");
       },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "read-only log", unchanged, FileState::Bytes(TodaysHeader() + kept)},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, or the leftovers and kestro.err of one would decide the
    // outcome of the next.
    ScratchDir dir;
    c.arrange(dir);
    const BinaryResult result = Kestro({"/D30", "/L1"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, StopLine(dir.path(), c.message, c.reason));
    EXPECT_EQ(result.out, "");
    // Compares only the opening of the record, cut to the length of the expected start; more text
    // follows it.
    EXPECT_EQ(
        dir.Read("kestro.err").substr(0, TodaysRecordStart(c.message).size()),
        TodaysRecordStart(c.message));
    ExpectFileState("ACTIVITY.001", c.old_log);
    ExpectFileState("ACTIVITY.$$$", c.temp);
    if (dir.Exists("victim")) {
      EXPECT_EQ(dir.Read("victim"), "must stay\r\n");
    }
  }
}

TEST_F(BinaryTest, LeftOverTemporaryFileIsRemovedAndMadeAnew) {
  scratch_.Write("ACTIVITY.001", SixtyDayLog());
  // Far longer than the thirty short sessions that replace it. Were the file reused without being
  // emptied, its tail of z's would survive; neither the header line nor a session written here
  // holds a z.
  scratch_.Write("ACTIVITY.$$$", std::string(100000, 'z'));
  EXPECT_EQ(Kestro({"/D30", "/L1"}).exit_code, 0);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").find('z'), std::string::npos);
}

// An error log that is read-only, or not a file of its own, is never
// written: nor what a link planted there points to.
TEST_F(BinaryTest, UnusableErrorLogGivesTheLogFailureStop) {
  const std::string victim = "old\r\n\x1a";
  const struct {
    const char* what;
    void (*arrange)(const ScratchDir&);
    std::string reason;
  } cases[] = {
      {"read-only",
       [](const ScratchDir& s) {
         s.Write("kestro.err", "old\r\n\x1a");
         s.MakeReadOnly("kestro.err");
       },
       geteuid() == 0 ? "read-only file" : "Permission denied"},
      // Not a stale errno of the look for the log: what the name holds.
      {"a FIFO",
       [](const ScratchDir&) { ASSERT_EQ(mkfifo("kestro.err", 0666), 0); },
       "not a regular file"},
      {"a symbolic link",
       [](const ScratchDir&) { ASSERT_EQ(symlink("victim", "kestro.err"), 0); },
       "the name is a symbolic link, which is never followed"},
      {"a second name of another file",
       [](const ScratchDir&) { ASSERT_EQ(link("victim", "kestro.err"), 0); },
       "the file has a second name, so it is not written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("victim", victim);
    c.arrange(dir);
    const BinaryResult result = Kestro({"/D30", "/L1"});
    EXPECT_EQ(result.exit_code, 1);
    const std::string message =
        "ERROR!  Writing to the error log.  Program halted!";
    EXPECT_EQ(result.out, "\a\n" + message + "\n");
    // The stop that wanted to write the record comes first, though it is
    // neither recorded nor shown; then why the log cannot be written.
    EXPECT_EQ(
        result.err,
        StopLine(dir.path(), "ERROR! ACTIVITY.001 not found.  Program Halted!",
                 "No such file or directory") +
            StopLine(dir.path(), message, c.reason));
    EXPECT_EQ(dir.Read("victim"), victim);
    if (std::string(c.what) == "read-only") {
      chmod("kestro.err", 0644);
      EXPECT_EQ(dir.Read("kestro.err"), victim);
    }
  }
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST_F(BinaryTest, DiskThatFillsDuringThePassLeavesTheOldLogIntact) {
  const std::string where = (scratch_.path() / "small").string();
  SmallFileSystem fs(where, "512k");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  // About 300 KiB of sessions that all stay: the new log cannot fit beside
  // the old one in 512 KiB.
  std::string log = "Activity log of the board\r\n";
  while (log.size() < 300 * 1024) log += Session(0);
  // The run must start inside the small file system, since both the log and its copy are made in
  // the current directory.
  ASSERT_EQ(chdir(where.c_str()), 0);
  scratch_.Write("small/ACTIVITY.001", log);
  const BinaryResult result = Kestro({"/D30", "/L1"});
  // Leaves the mount again, as a current directory inside it would keep it busy when fs goes out
  // of scope.
  ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  const std::string message = "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, StopLine(where, message, "No space left on device"));
  EXPECT_EQ(scratch_.Read("small/ACTIVITY.001"), log);
  // The incomplete copy is gone, so the disk has room again: for the
  // board's next lines, and for the whole error record.
  EXPECT_FALSE(scratch_.Exists("small/ACTIVITY.$$$"));
  const std::string record = scratch_.Read("small/kestro.err");
  EXPECT_EQ(record.substr(0, TodaysRecordStart(message).size()),
            TodaysRecordStart(message));
  // An exact size, so a record cut short for want of room would fail here.
  EXPECT_EQ(record.size(), TodaysRecordStart(message).size() + 18);
}

// A file size limit stops the run as a full disk does, with its message
// and record, instead of killing it unannounced, and says that the limit
// was reached: the disk may have room.
TEST_F(BinaryTest, FileSizeLimitStopsTheRunWithItsOwnReason) {
  std::string log = "Activity log of the board\r\n";
  while (log.size() < 300 * 1024) log += Session(0);
  scratch_.Write("ACTIVITY.001", log);
  const BinaryResult result =
      test_support::RunBinary(KESTRO_BINARY, {"/D30", "/L1"}, [] {
        // Between nothing and the 300 KiB that the copy needs, so the limit strikes in mid-copy.
        // The old log is only read and the error record is short, so neither meets it.
        const rlimit limit{200 * 1024, 200 * 1024};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
      });
  const std::string message = "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            test_support::StopLine(scratch_.path(), message, "File too large"));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log);
  EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
  EXPECT_EQ(
      scratch_.Read("kestro.err").substr(0, TodaysRecordStart(message).size()),
      TodaysRecordStart(message));
}

// A record that cannot be written whole, on a full disk or under a file
// size limit, is cut back: kestro.err holds what it held before, and the
// error log's stop follows the log's own line.
TEST_F(BinaryTest, ErrorRecordThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  // Nearly a page, so that the record's first bytes still fit in it and
  // only its rest needs room that is not there.
  const std::string before = std::string(4000, 'r') + "\r\n";
  const struct {
    const char* what;
    bool small_disk;
    std::size_t size_limit;  // 0: none
    std::string reason;
  } rows[] = {
      {"a full disk", true, 0, "No space left on device"},
      {"a file size limit", false, before.size() + 50, "File too large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    const std::string where = (dir.path() / "small").string();
    std::optional<SmallFileSystem> fs;
    if (row.small_disk) {
      fs.emplace(where, "64k");
      if (!fs->mounted()) GTEST_SKIP() << "cannot mount a small file system";
      ASSERT_EQ(chdir(where.c_str()), 0);
    }
    dir.Write(row.small_disk ? "small/kestro.err" : "kestro.err", before);
    if (row.small_disk) {
      // Fill what is left of the disk.
      const int filler = open("filler", O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'f');
      while (write(filler, block.data(), block.size()) > 0) {
      }
      close(filler);
    }
    const std::size_t limit = row.size_limit;
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, {"/D30", "/L1"}, [limit] {
          if (limit == 0) return true;
          const rlimit fsize{limit, limit};
          return setrlimit(RLIMIT_FSIZE, &fsize) == 0;
        });
    const std::string here = row.small_disk ? where : dir.path().string();
    const std::string error_log =
        dir.Read(row.small_disk ? "small/kestro.err" : "kestro.err");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string message =
        "ERROR!  Writing to the error log.  Program halted!";
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "\a\n" + message + "\n");
    EXPECT_EQ(result.err,
              StopLine(here, "ERROR! ACTIVITY.001 not found.  Program Halted!",
                       "No such file or directory") +
                  StopLine(here, message, row.reason));
    EXPECT_EQ(error_log, before);
  }
}

// A directory's name is the outside world's: its control bytes and
// invalid UTF-8 show as escapes on standard error and on standard output.
TEST_F(BinaryTest, NamesWithControlBytesAreShownEscaped) {
  const std::string odd = "bbs\x1b[2J\x9b\x7f";
  const std::string shown = "bbs\\033[2J\\x9b\\177";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  const std::string board = (scratch_.path() / odd).string();
  const std::string board_shown =
      std::filesystem::canonical(scratch_.path()).string() + "/" + shown;
  // The log is missing: the stop names the directory.
  const BinaryResult missing = Kestro({"-C", board, "/D30", "/L1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "kestro: " + board_shown +
                             ": ACTIVITY.001 not found: No such file or "
                             "directory\n");
  // The dry run names the archive it would write.
  scratch_.Write(odd + "/ACTIVITY.001", SixtyDayLog());
  const BinaryResult dry =
      Kestro({"-C", board, "-n", "--archive=" + board, "/D30", "/L1"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("\nArchive: " + board_shown + "/ACTIVITY.001-"),
            std::string::npos)
      << dry.out;
  for (const std::string& text : {missing.err, missing.out, dry.err, dry.out}) {
    EXPECT_EQ(text.find_first_of("\x1b\x9b\x7f"), std::string::npos) << text;
  }
}

// Logs whose bytes are not what a board writes still trim, and keep every
// byte of what they keep.
TEST_F(BinaryTest, HostileBytesAreCopiedAsTheyAre) {
  // The length is given because a string built from the bare literal would end at the first NUL: 3
  // + 1 + 6 + 1 + 4 = 15 bytes.
  const std::string nul_line("NUL\0inside\0line", 15);
  const std::string high = "\xb3\xcd\xff\x07\x1b[2J";
  // Two things do change: a lone line feed becomes CR LF, and the 0x1a bytes at the very end go.
  // The one in the middle of a line stays, so it must not be taken for the end of the file.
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
  // Runs the program on a log whose last line has the given length and no line ending, and returns
  // the peak memory of that run in KiB.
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
    // Flushes the last bytes to the file and lets go of it before the program opens it.
    out.close();
    const BinaryResult result = Kestro({"/D30", "/L1"});
    EXPECT_EQ(result.exit_code, 0);
    // Whatever its length, the line comes out as its first 255 bytes and a CR LF, so both runs
    // must leave the same log.
    EXPECT_EQ(scratch_.Read("ACTIVITY.001"),
              TodaysHeader() + Session(0) + std::string(255, 'x') + "\r\n");
    return result.max_resident_kib;
  };
  const long small = peak_for_line_of(1 << 10);
  const long large = peak_for_line_of(96 << 20);
  // The short run is the baseline, which cancels what any run needs. Holding the 96 MiB line whole
  // would add some 98304 KiB, far above the 8192 allowed.
  EXPECT_LT(large - small, 8 * 1024) << small << " KiB vs " << large << " KiB";
}

}  // namespace
}  // namespace kestro

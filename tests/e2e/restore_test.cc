// The real program's --restore on real files and processes: undoing the
// nights' trims one by one gives each time the log as it was before the
// undone trim, followed by every line the board wrote since, and the
// archive ends where that trim's lines began; an archive that cannot give
// a run back whole is refused with nothing touched; a kill at any moment
// leaves no line missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/appending_node.h"
#include "support/archive_nights.h"
#include "support/gunzip.h"
#include "support/local_dates.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/todays_texts.h"
#include "support/traced_run.h"

namespace kestro {
namespace {

using test_support::AppendingNode;
using test_support::AppendToFile;
using test_support::Archived;
using test_support::ArchiveName;
using test_support::BinaryResult;
using test_support::BoardOfDays;
using test_support::BoardPartOfLog;
using test_support::DayOfSessions;
using test_support::Gunzip;
using test_support::GzipMember;
using test_support::NoLeakCheckUnderTrace;
using test_support::ReadFile;
using test_support::RunBinary;
using test_support::RunWithSignalAtCall;
using test_support::ScratchDir;
using test_support::StopLine;
using test_support::TodaysRecordStart;

const std::string kRefused =
    "ERROR!  Restoring ACTIVITY.001 from its archive.  Program Halted!";

BinaryResult Kestro(const std::vector<std::string>& arguments,
                    const std::function<bool()>& prepare = {}) {
  return RunBinary(KESTRO_BINARY, arguments, prepare);
}

std::string NodeLine(unsigned k) {
  return "NODE 2 wrote line " + std::to_string(k);
}

// The lines of a node that appended `count` lines from `first` on.
std::string NodeLines(unsigned first, unsigned count) {
  std::string lines;
  for (unsigned k = first; k < first + count; ++k)
    lines += NodeLine(k) + "\r\n";
  return lines;
}

// A run of the program while a node appends to the log, a line every
// 300 us; the lines it wrote are added to `board`.
BinaryResult WhileANodeAppends(const std::vector<std::string>& arguments,
                               std::string& board, unsigned& node_lines) {
  AppendingNode node(
      "ACTIVITY.001",
      [first = node_lines](unsigned k) { return NodeLine(first + k); },
      std::chrono::microseconds(300));
  const BinaryResult result = Kestro(arguments);
  EXPECT_TRUE(node.Stop());
  board += NodeLines(node_lines, node.appended());
  node_lines += node.appended();
  return result;
}

std::uint64_t SizeOf(const std::string& name) {
  return std::filesystem::exists(name) ? std::filesystem::file_size(name) : 0;
}

// Five nights of --archive while a node appends, the first two in last
// month's file, then three undos, newest first, the node still appending:
// after each, the log is the log as the undone night found it followed by
// every line written since, the archives and the log give every line the
// board wrote once and in order, and the archive ends where the undone
// night's members began; the month's file that the undos empty goes.
TEST(RestoreTest, EachUndoGivesBackTheLogAsTheTrimFoundItAndKeepsLaterLines) {
  ScratchDir scratch;
  std::string board = BoardOfDays(30, 4);
  scratch.Write("ACTIVITY.001", board);
  ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
  unsigned node_lines = 0;
  struct Night {
    std::string log_before;
    std::size_t board_before;
    std::string archive;
    std::uint64_t archive_size_before;
  };
  std::vector<Night> nights;
  for (int night = 0; night < 5; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const int night_ago = 4 - night;
    const std::string today = DayOfSessions(night_ago, night + 1);
    AppendToFile("ACTIVITY.001", today);
    board += today;
    const std::string archive = ArchiveName("ACTIVITY.001", night < 2 ? 1 : 0);
    nights.push_back({ReadFile("ACTIVITY.001"), board.size(), archive,
                      SizeOf(ArchiveName())});
    const BinaryResult result = WhileANodeAppends(
        {"--archive", "/D" + std::to_string(10 + night_ago), "/L1"}, board,
        node_lines);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The first two nights stand for last month's: their file is named so.
    if (night == 1) {
      std::filesystem::rename(ArchiveName(), archive);
    }
    ASSERT_EQ(Archived() + BoardPartOfLog(), board);
  }
  for (int night = 4; night >= 2; --night) {
    SCOPED_TRACE("undoing night " + std::to_string(night));
    const BinaryResult result =
        WhileANodeAppends({"--restore", "/L1"}, board, node_lines);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Night& undone = nights[night];
    EXPECT_EQ(ReadFile("ACTIVITY.001"),
              undone.log_before + board.substr(undone.board_before));
    EXPECT_EQ(SizeOf(ArchiveName()), undone.archive_size_before);
    EXPECT_EQ(Archived() + BoardPartOfLog(), board);
  }
  // This month's file held only the undone nights.
  EXPECT_FALSE(std::filesystem::exists(ArchiveName()));
  EXPECT_TRUE(std::filesystem::exists(ArchiveName("ACTIVITY.001", 1)));
  struct stat status;
  ASSERT_EQ(stat("ACTIVITY.001", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists("ACTIVITY.$$$"));
}

// Sixty days, one session a day, the newest today: /D30 drops 30.
std::string SixtyDays() {
  std::string log = "Activity log of the board\r\n";
  for (int days_ago = 59; days_ago >= 0; --days_ago) {
    log += "CALLER from TOWN at 2400 bps on " +
           test_support::DateText(days_ago) + "\r\n  Read a message\r\n" +
           test_support::kSessionRule + "\r\n";
  }
  return log;
}

// One night's trim of SixtyDays into this month's archive.
void ArchiveANight(ScratchDir& scratch) {
  scratch.Write("ACTIVITY.001", SixtyDays());
  ASSERT_EQ(Kestro({"--archive", "/D30", "/L1"}).exit_code, 0);
}

// Where each member of a file of gzip members begins, in order.
std::vector<std::size_t> MemberOffsets(const std::string& file) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at < file.size();) {
    offsets.push_back(at);
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) break;
    stream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    stream.avail_in = static_cast<uInt>(file.size() - at);
    char out[65536];
    int result;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    const std::size_t used = stream.total_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) break;
    at += used;
  }
  return offsets;
}

// An archive that cannot give its newest run back whole, byte for byte as
// it was taken, is refused before anything is written: the log, the
// archive and the directory stay as they were, the stop names the archive
// and why, and kestro.err records it.
TEST(RestoreTest, AnArchiveThatCannotGiveTheRunBackWholeIsRefused) {
  const struct {
    const char* label;
    // Changes the archive that one night left.
    std::function<std::string(const std::string&)> damage;
    // The stop's reason behind the archive's name.
    std::function<std::string(const std::string&)> reason;
  } cases[] = {
      {"a byte flipped in a member's CRC",
       [](std::string archive) {
         archive[MemberOffsets(archive).at(1) - 6] ^= 0x40;
         return archive;
       },
       [](const std::string&) {
         return std::string("the member at byte 0 is damaged");
       }},
      {"the run's last member gone",
       [](const std::string& archive) {
         return archive.substr(0, MemberOffsets(archive).back());
       },
       [](const std::string&) { return std::string("lacks members"); }},
      {"another program's member behind the run",
       [](const std::string& archive) {
         return archive + GzipMember("a note someone added\n");
       },
       [](const std::string& archive) {
         return "members of another program follow the run at byte " +
                std::to_string(archive.size());
       }},
      {"bytes that are no gzip member behind the run",
       [](const std::string& archive) { return archive + "a note\n"; },
       [](const std::string& archive) {
         return "bytes that are no gzip member follow at byte " +
                std::to_string(archive.size());
       }},
      {"an archive written before runs were recorded",
       [](const std::string&) { return GzipMember("an old night\r\n"); },
       [](const std::string&) {
         return std::string("before runs were recorded");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    ArchiveANight(scratch);
    const std::string log = ReadFile("ACTIVITY.001");
    const std::string whole = ReadFile(ArchiveName());
    const std::string damaged = c.damage(whole);
    scratch.Write(ArchiveName(), damaged);
    const BinaryResult result = Kestro({"--restore", "/L1"});
    EXPECT_EQ(result.exit_code, 1);
    const std::string prefix =
        test_support::StopLinePrefix(".", kRefused) + ArchiveName() + ": ";
    EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
    EXPECT_NE(result.err.find(c.reason(whole)), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile("ACTIVITY.001"), log);
    EXPECT_EQ(ReadFile(ArchiveName()), damaged);
    EXPECT_TRUE(
        ReadFile("kestro.err").starts_with(TodaysRecordStart(kRefused)));
    EXPECT_EQ(scratch.List(),
              (std::vector<std::string>{"ACTIVITY.001", ArchiveName(),
                                        "kestro.err"}));
  }
}

// A log with no archive has nothing to undo; the dry run says what would
// come back and changes nothing.
TEST(RestoreTest, DryRunSaysWhatWouldComeBackAndNothingIsNoRun) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", SixtyDays());
  const BinaryResult none = Kestro({"--restore", "/L1"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err,
            StopLine(".", kRefused, "no archived run of ACTIVITY.001 in ."));
  std::filesystem::remove("kestro.err");
  ArchiveANight(scratch);
  const std::string log = ReadFile("ACTIVITY.001");
  const std::string archive = ReadFile(ArchiveName());
  const std::string board = SixtyDays();
  const std::size_t dropped = board.find("CALLER from TOWN at 2400 bps on " +
                                         test_support::DateText(29));
  const BinaryResult dry = Kestro({"-n", "--restore", "/L1"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("Log: ACTIVITY.001\nArchive: " + ArchiveName() +
                         ", the run of "),
            std::string::npos)
      << dry.out;
  // The first line of the board and thirty days of three lines each.
  EXPECT_NE(dry.out.find("\nComes back: 91 lines, " + std::to_string(dropped) +
                         " bytes\nSessions: " + test_support::DateText(59) +
                         " to " + test_support::DateText(30) + "\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(ReadFile("ACTIVITY.001"), log);
  EXPECT_EQ(ReadFile(ArchiveName()), archive);
  EXPECT_EQ(scratch.List(),
            (std::vector<std::string>{"ACTIVITY.001", ArchiveName()}));
  // The undo itself puts back exactly the log the trim found.
  const BinaryResult verbose = Kestro({"-v", "--restore", "/L1"});
  ASSERT_EQ(verbose.exit_code, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("Log: ACTIVITY.001; Archive: " + ArchiveName()),
            std::string::npos)
      << verbose.out;
  EXPECT_EQ(ReadFile("ACTIVITY.001"), SixtyDays());
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
}

// The log's own lines behind the trim's header and rule come back behind
// the run's, whatever stands at the log's top now: the header and rule, the
// header alone, or neither, when every line is the board's.
TEST(RestoreTest, EveryLineTheLogHoldsNowIsKeptBehindTheRun) {
  const struct {
    const char* label;
    std::size_t top_lines;  // of the trim's two, those left at the top
  } cases[] = {
      {"the header and its rule", 2},
      {"the header alone", 1},
      {"neither", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    ArchiveANight(scratch);
    const std::string trimmed = ReadFile("ACTIVITY.001");
    const std::size_t header_end = trimmed.find("\r\n") + 2;
    const std::size_t rule_end = trimmed.find("\r\n", header_end) + 2;
    const std::string board_lines = trimmed.substr(rule_end) + "LATER\r\n";
    const std::string top[] = {"", trimmed.substr(0, header_end),
                               trimmed.substr(0, rule_end)};
    scratch.Write("ACTIVITY.001", top[c.top_lines] + board_lines);
    const BinaryResult result = Kestro({"--restore", "/L1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile("ACTIVITY.001"),
              SixtyDays().substr(
                  0, SixtyDays().size() - trimmed.substr(rule_end).size()) +
                  board_lines);
  }
}

// Lines that another local user could have put into the archive never
// reach the log: as root, an archive that is not the log's owner's, that
// grants more than the log, or that is a link, is refused with nothing
// touched. The log's owner may undo the trim in a run of their own.
TEST(RestoreTest, AnArchiveAnotherUserCouldWriteIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
  const test_support::UserIdentity board_user{1234, 5678, {}};
  const std::string not_own =
      "ERROR!  The archive of ACTIVITY.001 is not the log's own.  Program "
      "Halted!";
  const struct {
    const char* label;
    std::function<void()> change;  // done to the archive as root
    std::string message;
    std::string reason;
  } cases[] = {
      {"another user's",
       [] {
         ASSERT_EQ(chown(ArchiveName().c_str(), test_support::kNobodyUid,
                         test_support::kNobodyGid),
                   0);
       },
       // Opened with the owner's rights, which it does not grant.
       "ERROR!  Opening the archive of ACTIVITY.001.  Program Halted!",
       ArchiveName() + ": Permission denied"},
      {"writable by all",
       [] { ASSERT_EQ(chmod(ArchiveName().c_str(), 0666), 0); }, not_own,
       "grants more than the log's"},
      {"a link another user planted",
       [] {
         std::filesystem::rename(ArchiveName(), "elsewhere.gz");
         std::filesystem::create_symlink("elsewhere.gz", ArchiveName());
         ASSERT_EQ(lchown(ArchiveName().c_str(), test_support::kNobodyUid,
                          test_support::kNobodyGid),
                   0);
       },
       kRefused, "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    ASSERT_EQ(chown(scratch.path().c_str(), board_user.uid, board_user.gid), 0);
    scratch.Write("ACTIVITY.001", SixtyDays());
    ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
    ASSERT_EQ(chown("ACTIVITY.001", board_user.uid, board_user.gid), 0);
    ASSERT_EQ(Kestro({"--archive", "/D30", "/L1"}).exit_code, 0);
    const std::string trimmed = ReadFile("ACTIVITY.001");
    c.change();
    const std::vector<std::string> before = scratch.List();
    const BinaryResult result = Kestro({"--restore", "/L1"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(
        result.err.starts_with(test_support::StopLinePrefix(".", c.message)))
        << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile("ACTIVITY.001"), trimmed);
    std::vector<std::string> after = scratch.List();
    std::erase(after, "kestro.err");
    EXPECT_EQ(after, before);
  }
  ScratchDir scratch;
  ASSERT_EQ(chown(scratch.path().c_str(), board_user.uid, board_user.gid), 0);
  scratch.Write("ACTIVITY.001", SixtyDays());
  ASSERT_EQ(chown("ACTIVITY.001", board_user.uid, board_user.gid), 0);
  const auto as_owner = [&] { return test_support::BecomeUser(board_user); };
  const BinaryResult trim = Kestro({"--archive", "/D30", "/L1"}, as_owner);
  if (trim.exit_code == 127) {
    GTEST_SKIP() << "user 1234 cannot run " << KESTRO_BINARY;
  }
  ASSERT_EQ(trim.exit_code, 0) << trim.err;
  const BinaryResult undo = Kestro({"--restore", "/L1"}, as_owner);
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(ReadFile("ACTIVITY.001"), SixtyDays());
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
}

// Under --all each log's own newest run comes back; a log with no archive
// stops only itself, and the run ends with exit status 1.
TEST(RestoreTest, EveryLogOfTheBoardGetsItsOwnRunBack) {
  ScratchDir scratch;
  const std::vector<std::string> logs = {"ACTIVITY.001", "ACTIVITY.002"};
  std::vector<std::string> before;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::string text = "Activity log of node " + std::to_string(i) + "\r\n";
    for (int days_ago = 20; days_ago > 1; --days_ago) {
      text += DayOfSessions(days_ago, static_cast<int>(i));
    }
    scratch.Write(logs[i], text);
    before.push_back(text);
  }
  ASSERT_EQ(mkdir("old", 0755), 0);
  ASSERT_EQ(Kestro({"--all", "--archive=old", "/D10"}).exit_code, 0);
  scratch.Write("ACTIVITY.017", "a log never trimmed\r\n");
  const BinaryResult result =
      Kestro({"-v", "--all", "--restore", "--archive=old"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Restoring ACTIVITY.017 from its archive: no "
                            "archived run of ACTIVITY.017 in old"),
            std::string::npos)
      << result.err;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(ReadFile(logs[i]), before[i]) << logs[i];
    EXPECT_NE(result.out.find("Log: " + logs[i] + "; Archive: old/"),
              std::string::npos)
        << result.out;
  }
  EXPECT_EQ(ReadFile("ACTIVITY.017"), "a log never trimmed\r\n");
  EXPECT_TRUE(std::filesystem::is_empty("old"));
}

// The system calls of a whole run by kind: how many come before its first
// look at the log (the program's start, the same for every run), and how
// many from there on.
struct Calls {
  std::map<std::string, int> before;
  std::map<std::string, int> after;
};

Calls CallsOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {"-o", "calls.trace", KESTRO_BINARY};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(
      RunBinary("/usr/bin/strace", traced, NoLeakCheckUnderTrace).exit_code, 0);
  Calls calls;
  bool started = false;
  std::ifstream trace("calls.trace");
  for (std::string line; std::getline(trace, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_of(" +-<") != std::string::npos) continue;
    started = started || line.find("ACTIVITY.001") != std::string::npos;
    ++(started ? calls.after : calls.before)[name];
  }
  std::filesystem::remove("calls.trace");
  return calls;
}

// SIGKILL at each system call of an undo, from its first look at the log
// to its end: whatever the kill left, no line is missing. The log is the
// log as the trim left it, with the archive as it was, or the restored
// log, with the archive as it was (the lines twice, until the next undo
// finds them in the log and only cuts the archive back) or cut back to
// where the run began (a file emptied so gone, or left empty by a kill
// before it went).
// Each case is a test of its own: a traced run of the program for every
// call takes a while, the more so in a sanitized build.
struct KillCase {
  const char* label;
  bool earlier_night;  // a night's run before the one undone
};

class RestoreKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(RestoreKillTest, AKillAtAnyCallLeavesNoLineMissing) {
  if (!std::filesystem::exists(test_support::kStrace)) {
    GTEST_SKIP() << "strace is not installed";
  }
  const KillCase& c = GetParam();
  ScratchDir scratch;
  std::string board = SixtyDays();
  scratch.Write("ACTIVITY.001", board);
  if (c.earlier_night) {
    ASSERT_EQ(Kestro({"--archive", "/D45", "/L1"}).exit_code, 0);
  }
  const std::string before = ReadFile("ACTIVITY.001");
  const std::string archive_before = ReadFile(ArchiveName());
  ASSERT_EQ(Kestro({"--archive", "/D30", "/L1"}).exit_code, 0);
  const std::string trimmed = ReadFile("ACTIVITY.001");
  const std::string archive = ReadFile(ArchiveName());
  const auto prepare = [&] {
    scratch.Write("ACTIVITY.001", trimmed);
    scratch.Write(ArchiveName(), archive);
    std::filesystem::remove("ACTIVITY.$$$");
    std::filesystem::remove("kestro.err");
  };
  const std::vector<std::string> restore = {"--restore", "/L1"};
  const Calls calls = CallsOf(restore);
  ASSERT_GT(calls.after.count("ftruncate"), 0u);
  int killed = 0;
  std::map<std::string, int> left;
  for (const auto& [name, count] : calls.after) {
    const int first = calls.before.count(name) ? calls.before.at(name) : 0;
    for (int n = first + 1; n <= first + count; ++n) {
      SCOPED_TRACE(name + " " + std::to_string(n));
      prepare();
      const BinaryResult result = RunWithSignalAtCall(name, n, "KILL", restore);
      if (result.signal == SIGKILL) ++killed;
      const std::string log = ReadFile("ACTIVITY.001");
      const bool archive_there = std::filesystem::exists(ArchiveName());
      const std::string now = archive_there ? ReadFile(ArchiveName()) : "";
      if (log == trimmed) {
        EXPECT_EQ(now, archive);
        ++left["nothing undone"];
      } else {
        EXPECT_EQ(log, before);
        EXPECT_TRUE(now == archive || now == archive_before)
            << now.size() << " bytes of archive";
        ++left[now == archive ? "restored, the archive not yet cut"
                              : "restored and cut"];
        if (now == archive) {
          // The next undo only finishes this one: no line comes twice.
          const BinaryResult again = Kestro(restore);
          EXPECT_EQ(again.exit_code, 0) << again.err;
          EXPECT_EQ(ReadFile("ACTIVITY.001"), before);
          EXPECT_EQ(std::filesystem::exists(ArchiveName()), c.earlier_night);
          EXPECT_EQ(ReadFile(ArchiveName()), archive_before);
        }
      }
      if (HasFailure()) return;
    }
  }
  for (const auto& [outcome, count] : left) {
    std::printf("%s: %s after %d kills\n", c.label, outcome.c_str(), count);
  }
  std::printf("%s: %d kills landed\n", c.label, killed);
  EXPECT_GT(killed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RestoreKillTest,
    ::testing::Values(KillCase{"the archive's only run", false},
                      KillCase{"the second run of the archive", true}),
    [](const ::testing::TestParamInfo<KillCase>& param) {
      return param.param.earlier_night ? std::string("SecondRun")
                                       : std::string("OnlyRun");
    });

}  // namespace
}  // namespace kestro

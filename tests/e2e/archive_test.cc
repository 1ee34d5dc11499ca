// The real program with --archive, on real files and processes: whatever
// the trims of many nights drop, the archives and the log hold every line
// the board wrote once, in order; a run that stops before the log is
// replaced leaves the archive as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/gzip_members.h"
#include "support/archive_nights.h"
#include "support/gunzip.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/small_file_system.h"
#include "support/stop_line.h"
#include "support/todays_texts.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::Archived;
using test_support::ArchiveName;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::BoardOfDays;
using test_support::BoardPartOfLog;
using test_support::DateText;
using test_support::DayOfSessions;
using test_support::Gunzip;
using test_support::HoldingProcess;
using test_support::RunBinary;
using test_support::ScratchDir;
using test_support::SmallFileSystem;
using test_support::StopLine;
using test_support::StopLinePrefix;
using test_support::TodaysRecordStart;
using test_support::WaitUntil;

const std::string& kRule = test_support::kSessionRule;

std::string Read(const std::string& name) {
  return test_support::ReadFile(name);
}

void Append(const std::string& name, const std::string& bytes) {
  test_support::AppendToFile(name, bytes);
}

BinaryResult Kestro(const std::vector<std::string>& arguments,
                    const std::function<bool()>& prepare = {}) {
  return RunBinary(KESTRO_BINARY, arguments, prepare);
}

// Five nights of a board whose sessions move on a day each night, trimmed
// to ten days each night. The program's today is the machine's, so night n
// plays the day 4 - n days ago and keeps 10 + 4 - n days: its cutoff lies
// ten days before the night's date. After each night, and after all, the
// archives and the log give back every line the board wrote, once each and
// in order; the archive took the log's owner, group and mode.
TEST(ArchiveTest, FiveNightsLoseNoLineAndArchiveNoneTwice) {
  ScratchDir scratch;
  std::string board = BoardOfDays(30, 4);
  scratch.Write("ACTIVITY.001", board);
  ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // The board's directory is its user's, who may make the archive there.
    ASSERT_EQ(chown(scratch.path().c_str(), 1234, 5678), 0);
    ASSERT_EQ(chown("ACTIVITY.001", 1234, 5678), 0);
  }
  std::uint64_t archive_size = 0;
  for (int night = 0; night < 5; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const int night_ago = 4 - night;
    const std::string today = DayOfSessions(night_ago, night + 1);
    Append("ACTIVITY.001", today);
    board += today;
    const std::string days = "/D" + std::to_string(10 + night_ago);
    const BinaryResult result = Kestro(
        night == 2 ? std::vector<std::string>{"-v", "--archive", days, "/L1"}
                   : std::vector<std::string>{"--archive", days, "/L1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (night == 2) {
      EXPECT_NE(result.out.find("; Archive: " + ArchiveName() + ", "),
                std::string::npos)
          << result.out;
    }
    EXPECT_EQ(Archived() + BoardPartOfLog(), board);
    // Each night drops a day: the archive grows every night.
    const std::uint64_t size = std::filesystem::file_size(ArchiveName());
    EXPECT_GT(size, archive_size);
    archive_size = size;
  }
  EXPECT_EQ(BoardPartOfLog().substr(0, 9), "CALLER 0.");
  struct stat status;
  ASSERT_EQ(stat(ArchiveName().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
  }
  EXPECT_FALSE(scratch.Exists("ACTIVITY.$$$"));
}

// A board of three logs trimmed with --all into an archive directory whose
// name has a blank, from outside the board, over two nights: every log's
// archive and the log give back all that log's lines. A link planted as
// one log's archive stops that log alone, touching neither it nor its
// archive, and the others are still trimmed and archived.
TEST(ArchiveTest, EveryLogOfTheBoardKeepsItsOwnArchive) {
  ScratchDir scratch;
  ASSERT_EQ(mkdir("board", 0755), 0);
  ASSERT_EQ(mkdir("board/old logs", 0755), 0);
  const std::vector<std::string> logs = {"ACTIVITY.001", "ACTIVITY.002",
                                         "ACTIVITY.017"};
  std::vector<std::string> boards;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::string text = "Activity log of node " + std::to_string(i) + "\r\n";
    for (int days_ago = 20; days_ago > 1; --days_ago) {
      text += DayOfSessions(days_ago, static_cast<int>(i));
    }
    scratch.Write("board/" + logs[i], text);
    boards.push_back(text);
  }
  const std::string planted = "board/old logs/" + ArchiveName(logs[1]);
  ASSERT_EQ(symlink("/etc/passwd", planted.c_str()), 0);
  const std::vector<std::string> arguments = {"-C", "board", "--all",
                                              "--archive=old logs", "/D10"};
  BinaryResult result = Kestro(arguments);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(logs[1]), std::string::npos) << result.err;
  EXPECT_EQ(Read("board/" + logs[1]), boards[1]);
  ASSERT_EQ(unlink(planted.c_str()), 0);
  for (int night = 1; night <= 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    for (std::size_t i = 0; i < logs.size(); ++i) {
      const std::string today = DayOfSessions(0, 10 * night + i);
      Append("board/" + logs[i], today);
      boards[i] += today;
    }
    result = Kestro({"-C", "board", "--all", "--archive=old logs",
                     "/D" + std::to_string(10 - 3 * night)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (std::size_t i = 0; i < logs.size(); ++i) {
      EXPECT_EQ(Archived(logs[i], "board/old logs") +
                    BoardPartOfLog("board/" + logs[i]),
                boards[i])
          << logs[i];
    }
  }
  EXPECT_FALSE(scratch.Exists("board/ACTIVITY.$$$"));
}

// Sixty days, one session a day, the newest today: /D30 drops 30.
std::string SixtyDays() {
  std::string log = "Activity log of the board\r\n";
  for (int days_ago = 59; days_ago >= 0; --days_ago) {
    log += "CALLER from TOWN at 2400 bps on " + DateText(days_ago) +
           "\r\n  Read a message\r\n" + kRule + "\r\n";
  }
  return log;
}

const std::vector<std::string> kArchivedTrim = {"--archive", "/D30", "/L1"};

// What a refused archive must leave: the log and the planted file as they
// were, no ACTIVITY.$$$, one record and one stderr line, exit code 1.
void ExpectRefusedTouchingNothing(const BinaryResult& result,
                                  const std::string& message,
                                  const std::string& reason) {
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, StopLine(".", message, reason));
  EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
  EXPECT_FALSE(std::filesystem::exists("ACTIVITY.$$$"));
  EXPECT_TRUE(Read("kestro.err").starts_with(TodaysRecordStart(message)));
}

// Another user may plant a link where the archive will be: the run
// refuses it before the pass, and writes neither the link's target nor the
// file that a second name shares.
TEST(ArchiveTest, APlantedLinkAsTheArchiveIsRefused) {
  const std::string message =
      "ERROR!  Opening the archive of ACTIVITY.001.  Program Halted!";
  const struct {
    const char* label;
    std::function<void()> plant;
    std::string reason;
  } cases[] = {
      {"symbolic link",
       [] { std::filesystem::create_symlink("elsewhere", ArchiveName()); },
       ArchiveName() + " is a symbolic link"},
      {"hard link",
       [] { std::filesystem::create_hard_link("elsewhere", ArchiveName()); },
       ArchiveName() + ": the file has a second name, so it is not written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", SixtyDays());
    scratch.Write("elsewhere", "someone else's file\r\n");
    c.plant();
    ExpectRefusedTouchingNothing(Kestro(kArchivedTrim), message, c.reason);
    EXPECT_EQ(Read("elsewhere"), "someone else's file\r\n");
    EXPECT_EQ(scratch.List(),
              (std::vector<std::string>{"ACTIVITY.001", ArchiveName(),
                                        "elsewhere", "kestro.err"}));
  }
}

// A power cut or a kill in the middle of an append leaves the archive
// ending in part of a member (or in zeros where the file system had not
// written it yet), from a run that never replaced its log. The next run
// drops that tail before it appends, so that zcat still reads every member
// behind it; bytes that are no gzip member at all are another program's,
// and the run refuses them, touching nothing.
TEST(ArchiveTest, WhatAnInterruptedAppendLeftIsDroppedBeforeTheNext) {
  // What the archive's own members begin with: a header whose recorded
  // length runs past the end of the file.
  const auto own_member_cut = [] { return Read(ArchiveName()).substr(0, 90); };
  const struct {
    const char* label;
    std::function<std::string()> left_behind;
  } cases[] = {
      {"a member cut short",
       [] {
         return test_support::GzipMember(std::string(9000, 'z')).substr(0, 40);
       }},
      {"zeros", [] { return std::string(8192, '\0'); }},
      {"a recorded member cut short", own_member_cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    std::string board = BoardOfDays(30, 20);
    scratch.Write("ACTIVITY.001", board);
    ASSERT_EQ(Kestro({"--archive", "/D25", "/L1"}).exit_code, 0);
    Append(ArchiveName(), c.left_behind());
    const std::string today = DayOfSessions(0, 1);
    Append("ACTIVITY.001", today);
    board += today;
    const BinaryResult result = Kestro({"--archive", "/D22", "/L1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(Gunzip(Read(ArchiveName())).has_value());
    EXPECT_EQ(Archived() + BoardPartOfLog(), board);
  }
}

TEST(ArchiveTest, BytesThatAreNoGzipMemberRefuseTheArchive) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", SixtyDays());
  const std::string archive =
      test_support::GzipMember("earlier\r\n") + "a note someone added\n";
  scratch.Write(ArchiveName(), archive);
  ExpectRefusedTouchingNothing(
      Kestro(kArchivedTrim),
      "ERROR!  Opening the archive of ACTIVITY.001.  Program Halted!",
      ArchiveName() + ": bytes that are no gzip member follow " +
          std::to_string(archive.size() - 21));
  EXPECT_EQ(Read(ArchiveName()), archive);
}

// A directory for the archives that is missing or is a file stops the
// run before anything is written; an empty one is a usage error.
TEST(ArchiveTest, AnArchiveDirectoryThatIsNoneIsRefused) {
  const std::string message =
      "ERROR!  Opening the archive of ACTIVITY.001.  Program Halted!";
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", SixtyDays());
  scratch.Write("plain", "x\r\n");
  ExpectRefusedTouchingNothing(Kestro({"--archive=plain", "/D30", "/L1"}),
                               message, "plain: not a directory");
  std::filesystem::remove("kestro.err");
  ExpectRefusedTouchingNothing(Kestro({"--archive=gone", "/D30", "/L1"}),
                               message, "gone: No such file or directory");
  std::filesystem::remove("kestro.err");
  const BinaryResult dry = Kestro({"-n", "--archive=gone", "/D30", "/L1"});
  EXPECT_EQ(dry.exit_code, 1);
  EXPECT_EQ(dry.err, StopLine(".", message, "gone: No such file or directory"));
  const BinaryResult empty = Kestro({"--archive=", "/D30", "/L1"});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.out.find("No directory after --archive="), std::string::npos);
  EXPECT_EQ(scratch.List(),
            (std::vector<std::string>{"ACTIVITY.001", "plain"}));
}

// Bytes that do not compress, as one gzip member: an archive of a given
// size from earlier nights.
std::string IncompressibleMember(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::string member(GzipBound(size), '\0');
  member.resize(CompressMember(bytes, 6, member.data(), member.size()));
  return member;
}

// A disk that fills while the archive is written, or a file size limit
// that the archive reaches: the log is untouched, the archive holds what it
// held, ACTIVITY.$$$ is gone and the stop names the archive's reason.
TEST(ArchiveTest, AFullDiskLeavesTheLogAndTheArchiveAsTheyWere) {
  const std::string message =
      "ERROR!  Writing the archive of ACTIVITY.001.  Program Halted!";
  ScratchDir scratch;
  const std::string earlier = IncompressibleMember(20000);
  // A board whose dropped days hardly compress, so the archive needs room.
  std::string log = "Activity log of the board\r\n";
  std::mt19937 random(3);
  for (int days_ago = 59; days_ago >= 0; --days_ago) {
    std::string noise(3000, ' ');
    for (char& c : noise) c = static_cast<char>('!' + random() % 90);
    log += "CALLER at 2400 bps on " + DateText(days_ago) + "\r\n" + noise +
           "\r\n" + kRule + "\r\n";
  }
  SmallFileSystem small((scratch.path() / "small").string(), "64k");
  const struct {
    const char* label;
    bool skip;
    std::string directory;
    std::function<bool()> prepare;
    std::string reason;
  } cases[] = {
      {"a file system that fills",
       !small.mounted(),
       "small",
       {},
       "No space left on device"},
      {"a file size limit", false, ".",
       [size = earlier.size()] {
         const rlim_t limit = size + 1000;
         const rlimit fsize{limit, limit};
         return setrlimit(RLIMIT_FSIZE, &fsize) == 0;
       },
       "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.skip) {
      std::printf("skipped: the small file system could not be mounted\n");
      continue;
    }
    std::filesystem::remove("kestro.err");
    scratch.Write("ACTIVITY.001", log);
    const std::string archive =
        (std::filesystem::path(c.directory) / ArchiveName()).string();
    scratch.Write(archive, earlier);
    const BinaryResult result =
        Kestro({"--archive=" + c.directory, "/D30", "/L1"}, c.prepare);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              StopLine(".", message,
                       (c.directory == "." ? ArchiveName() : archive) + ": " +
                           c.reason));
    EXPECT_EQ(Read("ACTIVITY.001"), log);
    EXPECT_EQ(Read(archive), earlier);
    EXPECT_FALSE(scratch.Exists("ACTIVITY.$$$"));
    EXPECT_TRUE(Read("kestro.err").starts_with(TodaysRecordStart(message)));
  }
}

std::string WaitingFor(const HoldingProcess& holder) {
  return "Waiting for PID " + std::to_string(holder.pid()) +
         " (dosemu) to close ACTIVITY.001.\n";
}

// The archive is durable before the run waits for a program that holds the
// log open. A run that ends during that wait (a signal, or the log replaced
// by another program meanwhile, which keeps the trimmed old file as
// ACTIVITY.$$$) leaves the archive as it was before the run, and the next
// run archives those lines once.
TEST(ArchiveTest, ARunStoppedAfterTheArchiveWasWrittenLeavesNoDuplicate) {
  const struct {
    const char* label;
    std::function<void(BinaryProcess&, HoldingProcess&)> stop;
    int exit_code;
    int signal;
    bool temp_kept;
  } cases[] = {
      {"interrupted",
       [](BinaryProcess& kestro, HoldingProcess&) { kestro.Signal(SIGTERM); },
       -1, SIGTERM, false},
      {"the log replaced by another program",
       [](BinaryProcess&, HoldingProcess& holder) {
         std::ofstream("replacement") << SixtyDays();
         std::filesystem::rename("replacement", "ACTIVITY.001");
         holder.Close();
       },
       1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", SixtyDays());
    const std::string earlier = IncompressibleMember(100);
    scratch.Write(ArchiveName(), earlier);
    {
      HoldingProcess::Options options;
      options.path = "ACTIVITY.001";
      HoldingProcess holder(options);
      ASSERT_TRUE(holder.WaitUntilOpen());
      BinaryProcess kestro(KESTRO_BINARY, kArchivedTrim);
      ASSERT_TRUE(WaitUntil([&] {
        return kestro.ErrSoFar() == WaitingFor(holder) || kestro.Ended();
      }));
      // The dropped lines are in the archive, on the disk, by now.
      EXPECT_GT(std::filesystem::file_size(ArchiveName()), earlier.size());
      c.stop(kestro, holder);
      const BinaryResult result = kestro.Wait();
      EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
      EXPECT_EQ(result.signal, c.signal);
    }
    EXPECT_EQ(Read(ArchiveName()), earlier);
    EXPECT_EQ(scratch.Exists("ACTIVITY.$$$"), c.temp_kept);
    EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
    // The next night archives them, once.
    ASSERT_EQ(Kestro(kArchivedTrim).exit_code, 0);
    const auto unzipped = Gunzip(Read(ArchiveName()));
    ASSERT_TRUE(unzipped.has_value());
    const auto earlier_bytes = Gunzip(earlier);
    ASSERT_TRUE(earlier_bytes.has_value());
    EXPECT_EQ(
        unzipped->bytes.substr(earlier_bytes->bytes.size()) + BoardPartOfLog(),
        SixtyDays());
  }
}

// The dry run names the archive and what it would take, and writes
// nothing: no archive appears.
TEST(ArchiveTest, DryRunNamesTheArchiveAndItsBytes) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", SixtyDays());
  const std::string board = SixtyDays();
  const std::size_t dropped =
      board.find("CALLER from TOWN at 2400 bps on " + DateText(29));
  const BinaryResult result = Kestro({"-n", "--archive", "/D30", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(
      result.out.find("\nArchive: " + ArchiveName() + ", " +
                      std::to_string(dropped) + " bytes before compression\n"),
      std::string::npos)
      << result.out;
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
}

}  // namespace
}  // namespace kestro

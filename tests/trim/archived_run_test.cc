#include "trim/archived_run.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "files/gzip_members.h"
#include "files/run_record.h"
#include "files/syscalls.h"
#include "support/copied_lines.h"
#include "support/gunzip.h"
#include "support/recorded_member.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::GzipMember;
using test_support::RecordedMember;
using test_support::ScratchDir;

const GzipRecord kLog{"ACTIVITY.001", "/srv/bbs"};
constexpr RunIdentity kFirstRun{1798761600000000, 100};
constexpr RunIdentity kSecondRun{1798848000000000, 200};
// The run's month, and the month before it.
constexpr char kArchive[] = "ACTIVITY.001-2027-01.gz";
constexpr char kEarlierArchive[] = "ACTIVITY.001-2026-12.gz";

// What a run archived, and the totals its last member records of it.
RunTotals TotalsOf(const std::vector<std::string>& pieces) {
  RunTotals totals;
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  totals.bytes = all.size();
  totals.lines =
      static_cast<std::uint64_t>(std::count(all.begin(), all.end(), '\n'));
  totals.first_date = 20261201;
  totals.last_date = 20261215;
  totals.first_kept_date = 20261216;
  sha256_ctx hash;
  sha256_init(&hash);
  sha256_update(&hash, all.size(),
                reinterpret_cast<const std::uint8_t*>(all.data()));
  sha256_digest(&hash, totals.sha256.size(), totals.sha256.data());
  totals.header_lines = {"Activity log trimmed by Kestro v3.01 on 11/30/26",
                         std::string(79, '-')};
  return totals;
}

// A run's members as the archive writes them: one a piece, then, when the
// run was closed, the empty member with `totals`.
std::string RecordedRun(RunIdentity run, const std::vector<std::string>& pieces,
                        const RunTotals* totals, const GzipRecord& log = kLog) {
  std::string bytes;
  std::uint32_t index = 0;
  for (const std::string& piece : pieces) {
    const MemberRecord record{
        index == 0 ? MemberRecord::kFirst : std::uint8_t{0}, run, index, 0};
    bytes += RecordedMember(piece, &log, &record);
    ++index;
  }
  if (totals == nullptr) return bytes;
  RunTotals last_totals = *totals;
  last_totals.members = index + 1;
  const MemberRecord last{MemberRecord::kLast, run, index, 0};
  last_totals.compressed =
      bytes.size() + RecordedMember("", &log, &last, &last_totals).size();
  return bytes + RecordedMember("", &log, &last, &last_totals);
}

std::string Noise(std::size_t size) {
  std::mt19937 random(7);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

const std::vector<std::string> kPieces = {"first line\r\nCALLER bps on ",
                                          "12/01/26\r\nlast\r\n"};

std::string GoodRun(RunIdentity run = kSecondRun) {
  const RunTotals totals = TotalsOf(kPieces);
  return RecordedRun(run, kPieces, &totals);
}

// The log, open as the restore opens it, and the archive directory beside
// it.
class ArchivedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("ACTIVITY.001", "a log\r\n");
    old_log_ = std::make_unique<TextFile>();
    ASSERT_FALSE(files_.OpenForReading(*old_log_, "ACTIVITY.001").failed());
  }

  std::unique_ptr<ArchivedRun> Run() {
    return std::make_unique<ArchivedRun>(files_, posix_, *old_log_, ".",
                                         "/srv/bbs", 2027, 1);
  }

  ScratchDir scratch_;
  PosixSyscalls posix_;
  FileLayer files_{posix_};
  std::unique_ptr<TextFile> old_log_;
};

// A whole run at the end of the newest file is found and given back byte
// for byte, whatever lies before it; filler and a member cut short behind
// it are what stopped runs leave. An emptied file is passed over for the
// month before.
TEST_F(ArchivedRunTest, FindsTheNewestWholeRunAndGivesItBack) {
  const std::string earlier = GoodRun(kFirstRun);
  const struct {
    const char* label;
    std::string newest;   // this month's file; empty: an empty file
    std::string before;   // last month's file; empty: none
    const char* path;     // where the run is found
    std::uint64_t begin;  // where it begins there
  } cases[] = {
      {"the file's only run", GoodRun(), "", kArchive, 0},
      {"behind an earlier run", earlier + GoodRun(), "", kArchive,
       earlier.size()},
      {"behind members that record no run", GzipMember("old\r\n") + GoodRun(),
       "", kArchive, GzipMember("old\r\n").size()},
      {"with filler behind it", GoodRun() + EmptyMembers(40), "", kArchive, 0},
      {"with a member cut short behind it",
       GoodRun() + GzipMember(Noise(900)).substr(0, 300), "", kArchive, 0},
      {"with zeros behind it", GoodRun() + std::string(4096, '\0'), "",
       kArchive, 0},
      {"in last month's file, this month's emptied", "", earlier + GoodRun(),
       kEarlierArchive, earlier.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(kArchive);
    std::filesystem::remove(kEarlierArchive);
    scratch_.Write(kArchive, c.newest);
    if (!c.before.empty()) scratch_.Write(kEarlierArchive, c.before);
    auto run = Run();
    const auto failure = run->Find(ArchivedRun::Use::kRestore);
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_EQ(run->path(), c.path);
    EXPECT_EQ(run->begin(), c.begin);
    EXPECT_EQ(run->identity(), kSecondRun);
    EXPECT_EQ(run->totals().lines, 3u);
    EXPECT_EQ(run->totals().header_lines[1], std::string(79, '-'));
    std::string given;
    EXPECT_FALSE(run->Inflate([&](std::string_view bytes) {
      given += bytes;
      return true;
    }));
    EXPECT_EQ(given, kPieces[0] + kPieces[1]);
  }
}

// The newest month is the newest name among the log's files, even one
// after the run's own month (a clock set back since); names that are no
// month of this log are not its files.
TEST_F(ArchivedRunTest, TheNewestMonthIsFoundByItsNameAmongTheLogsFiles) {
  constexpr char kLater[] = "ACTIVITY.001-2027-03.gz";
  scratch_.Write(kArchive, GoodRun(kFirstRun));
  scratch_.Write(kLater, GoodRun());
  for (const char* other :
       {"ACTIVITY.001-2027-13.gz", "ACTIVITY.002-2027-05.gz",
        "ACTIVITY.001-2027-04.gz.tmp"}) {
    scratch_.Write(other, "not an archive of ACTIVITY.001");
  }
  auto run = Run();
  const auto failure = run->Find(ArchivedRun::Use::kRestore);
  ASSERT_FALSE(failure.has_value()) << failure->reason;
  EXPECT_EQ(run->path(), kLater);
  EXPECT_EQ(run->identity(), kSecondRun);
}

// The file is cut back to where the run began and synced; one left empty
// goes; one that changed since the run was found is not cut.
TEST_F(ArchivedRunTest, CutBackLeavesWhatCameBeforeTheRun) {
  const std::string earlier = GoodRun(kFirstRun);
  scratch_.Write(kArchive, earlier + GoodRun());
  auto run = Run();
  ASSERT_FALSE(run->Find(ArchivedRun::Use::kRestore));
  EXPECT_FALSE(run->CutBack());
  EXPECT_EQ(scratch_.Read(kArchive), earlier);
  run.reset();

  run = Run();
  ASSERT_FALSE(run->Find(ArchivedRun::Use::kRestore));
  EXPECT_FALSE(run->CutBack());
  EXPECT_FALSE(std::filesystem::exists(kArchive));
  run.reset();

  scratch_.Write(kArchive, GoodRun());
  run = Run();
  ASSERT_FALSE(run->Find(ArchivedRun::Use::kRestore));
  const std::string grown = GoodRun() + GzipMember("appended\n");
  scratch_.Write(kArchive, grown);
  const auto failure = run->CutBack();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stop, StopStep::kCuttingArchive);
  EXPECT_EQ(scratch_.Read(kArchive), grown);
}

// A run that cannot be given back whole, as it was taken, is refused,
// naming the archive, why and where; the file stays as it was.
TEST_F(ArchivedRunTest, ARunThatCannotComeBackWholeIsRefused) {
  const RunTotals totals = TotalsOf(kPieces);
  RunTotals wrong_hash = totals;
  wrong_hash.sha256[0] ^= 1;
  RunTotals wrong_lines = totals;
  wrong_lines.lines = 4;
  RunTotals wrong_bytes = totals;
  wrong_bytes.bytes += 1;
  // A byte of the first member's CRC, which only inflating it checks.
  std::string flipped = GoodRun();
  const MemberRecord first{MemberRecord::kFirst, kSecondRun, 0, 0};
  flipped[RecordedMember(kPieces[0], &kLog, &first).size() - 6] ^= 0x20;
  const GzipRecord other_log{"ACTIVITY.002", "/srv/bbs"};
  const struct {
    const char* label;
    std::string archive;
    StopStep stop;
    std::string reason;
  } cases[] = {
      {"no archive", "", StopStep::kRestoringArchive,
       "no archived run of ACTIVITY.001 in ."},
      {"its last member missing", RecordedRun(kSecondRun, kPieces, nullptr),
       StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: its last run at byte 0 lacks members; it "
       "cannot be put back whole"},
      {"a byte flipped", flipped, StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: the member at byte 0 is damaged"},
      {"another SHA-256", RecordedRun(kSecondRun, kPieces, &wrong_hash),
       StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: the run at byte 0 does not match the SHA-256 "
       "it recorded"},
      {"other lines", RecordedRun(kSecondRun, kPieces, &wrong_lines),
       StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: the run at byte 0 gives 3 lines, not the 4 "
       "it recorded"},
      {"other bytes", RecordedRun(kSecondRun, kPieces, &wrong_bytes),
       StopStep::kRestoringArchive, "bytes, not the"},
      {"written before runs were recorded", GzipMember("old\r\n"),
       StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: its last run at byte 0 was archived before "
       "runs were recorded; it cannot be put back"},
      {"another program's member behind the run",
       GoodRun() + GzipMember("note\n"), StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: members of another program follow the run at "
       "byte " +
           std::to_string(GoodRun().size())},
      {"bytes that are no member behind the run", GoodRun() + "a note\n",
       StopStep::kRestoringArchive,
       "ACTIVITY.001-2027-01.gz: bytes that are no gzip member follow at "
       "byte " +
           std::to_string(GoodRun().size())},
      {"another log's run",
       RecordedRun(kSecondRun, kPieces, &totals, other_log),
       StopStep::kArchiveNotOwn, "ACTIVITY.002 of /srv/bbs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(kArchive);
    if (!c.archive.empty()) scratch_.Write(kArchive, c.archive);
    auto run = Run();
    const auto failure = run->Find(ArchivedRun::Use::kRestore);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->stop, c.stop);
    EXPECT_NE(failure->reason.find(c.reason), std::string::npos)
        << failure->reason;
    if (!c.archive.empty()) {
      EXPECT_EQ(scratch_.Read(kArchive), c.archive);
    }
  }
}

// Only a log that begins with the header lines and every byte of the run
// holds it already; one that shares only its first bytes, or the trimmed
// log, does not.
TEST_F(ArchivedRunTest, TellsALogThatHoldsTheRunAlready) {
  const std::vector<std::string> pieces = {Noise(100000), "last\r\n"};
  const RunTotals totals = TotalsOf(pieces);
  const std::string header =
      totals.header_lines[0] + "\r\n" + totals.header_lines[1] + "\r\n";
  std::string almost = pieces[0] + pieces[1];
  almost[90000] ^= 1;
  const struct {
    const char* label;
    std::string log;
    bool back;
  } cases[] = {
      {"restored", header + pieces[0] + pieces[1] + "later\r\n", true},
      {"the first bytes alike", header + almost + "later\r\n", false},
      {"without the header", pieces[0] + pieces[1], false},
      {"trimmed", header + "CALLER bps on 12/16/26\r\n", false},
      {"shorter", header + pieces[0], false},
  };
  scratch_.Write(kArchive, RecordedRun(kSecondRun, pieces, &totals));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_.Write("ACTIVITY.001", c.log);
    TextFile log;
    ASSERT_FALSE(files_.OpenForReading(log, "ACTIVITY.001").failed());
    auto run = Run();
    ASSERT_FALSE(run->Find(ArchivedRun::Use::kLook));
    EXPECT_EQ(run->IsBackIn(log), c.back);
    std::ignore = files_.CloseTextFile(log);
  }
}

// Only the log's owner's file that grants no more than the log may put
// lines into it; a link is never followed.
TEST_F(ArchivedRunTest, OnlyAPlainFileOfTheLogsOwnIsRead) {
  scratch_.Write("elsewhere", GoodRun());
  std::filesystem::create_symlink("elsewhere", kArchive);
  auto failure = Run()->Find(ArchivedRun::Use::kRestore);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->reason, std::string(kArchive) + " is a symbolic link");
  std::filesystem::remove(kArchive);
  scratch_.Write(kArchive, GoodRun());
  ASSERT_EQ(chmod(kArchive, 0666), 0);
  failure = Run()->Find(ArchivedRun::Use::kRestore);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stop, StopStep::kArchiveNotOwn);
  // A second name: cutting the file back would cut it there too.
  ASSERT_EQ(chmod(kArchive, 0644), 0);
  ASSERT_EQ(link(kArchive, "second-name"), 0);
  for (const auto use : {ArchivedRun::Use::kRestore, ArchivedRun::Use::kLook}) {
    failure = Run()->Find(use);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason,
              std::string(kArchive) +
                  ": the file has a second name, so it is not written");
  }
}

}  // namespace
}  // namespace kestro

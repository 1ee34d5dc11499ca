#include "trim/log_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "calendar/day_number.h"
#include "files/archive_walk.h"
#include "files/sha256.h"
#include "files/syscalls.h"
#include "support/copied_lines.h"
#include "support/faulty_syscalls.h"
#include "support/gunzip.h"
#include "support/scratch_dir.h"
#include "trim/log_lines.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::Gunzip;
using test_support::ScratchDir;

constexpr char kArchive[] = "ACTIVITY.001-1991-08.gz";

std::string Rule() { return HeaderRule() + "\r\n"; }
std::string Header(const char* date) { return HeaderLine(date) + "\r\n"; }

// The old log open behind its first line, as the opening step leaves it,
// and an archive of it in the scratch directory.
class LogArchiveTest : public ::testing::Test {
 protected:
  void OpenLog(const std::string& log) {
    scratch_.Write("ACTIVITY.001", log);
    old_log_ = std::make_unique<TextFile>();
    ASSERT_EQ(files_.OpenForReading(*old_log_, "ACTIVITY.001"), FileFailure{});
    std::string first_line;
    FileFailure failure;
    if (!ReadLine(files_, *old_log_, first_line, &failure)) {
      CopyUnfinishedLine(files_, *old_log_, first_line);
    }
    ASSERT_EQ(failure, FileFailure{});
  }

  std::unique_ptr<LogArchive> MakeArchive(Syscalls& syscalls,
                                          std::string directory = ".") {
    return std::make_unique<LogArchive>(files_, syscalls, *old_log_,
                                        std::move(directory), kArchive,
                                        "/srv/bbs");
  }

  // An archive made by an earlier run.
  std::string EarlierArchive() {
    OpenLog("first\r\nearlier line\r\n");
    auto archive = MakeArchive(posix_);
    EXPECT_FALSE(archive->Open().has_value());
    archive->Dropped(0, 21);
    EXPECT_FALSE(archive->MakeDurable().has_value());
    archive->LogReplaced();
    archive->Close();
    return scratch_.Read(kArchive);
  }

  ScratchDir scratch_;
  PosixSyscalls posix_;
  FileLayer files_{posix_};
  std::unique_ptr<TextFile> old_log_;
  std::error_code ignored_;
};

// The header and rule that an earlier trim wrote are the program's lines,
// not the board's: the archive begins behind them, and only behind them.
TEST_F(LogArchiveTest, BoardLinesBeginBehindAnEarlierTrimsHeader) {
  const struct {
    const char* label;
    std::string log;
    std::size_t start;
  } cases[] = {
      {"a board's own first line", "Wildcat! log\r\nA bps on 08/09/91\r\n", 0},
      {"header and rule", Header("08/09/91") + Rule() + "x\r\n",
       Header("08/09/91").size() + Rule().size()},
      {"an older version's header",
       "Activity log trimmed by Kestro v3.00 on 08/09/91\r\n" + Rule(),
       Header("08/09/91").size() + Rule().size()},
      {"a header without its rule", Header("08/09/91") + "x\r\n",
       Header("08/09/91").size()},
      {"the words inside a board's line",
       "Node 1: Activity log trimmed by Kestro v3.01\r\n" + Rule(), 0},
      {"an empty log", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenLog(c.log);
    EXPECT_EQ(BoardLinesStart(files_, *old_log_), c.start);
  }
}

// What is not a plain file of its own is refused, and nothing is touched:
// a symbolic link (its target is never written), a second name of another
// file, a directory, a read-only archive, and a directory for archives
// that is none.
TEST_F(LogArchiveTest, OpensOnlyAPlainFileOfItsOwn) {
  const struct {
    const char* label;
    std::function<void()> plant;
    std::string directory;
    std::string reason;
  } cases[] = {
      {"symbolic link",
       [&] {
         scratch_.Write("target", "kept\r\n");
         ASSERT_EQ(symlink("target", kArchive), 0);
       },
       ".", std::string(kArchive) + " is a symbolic link"},
      {"second name",
       [&] {
         scratch_.Write("target", "kept\r\n");
         ASSERT_EQ(link("target", kArchive), 0);
       },
       ".",
       std::string(kArchive) +
           ": the file has a second name, so it is not written"},
      {"directory", [&] { mkdir(kArchive, 0755); }, ".",
       std::string(kArchive) + ": Is a directory"},
      {"read-only",
       [&] {
         scratch_.Write(kArchive, "kept\r\n");
         scratch_.MakeReadOnly(kArchive);
       },
       ".", std::string(kArchive) + ": read-only"},
      {"not a directory", [&] { scratch_.Write("plain", "kept\r\n"); }, "plain",
       "plain: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {kArchive, "target", "plain"}) {
      std::filesystem::permissions(name, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add,
                                   ignored_);
      std::filesystem::remove_all(name);
    }
    OpenLog("first\r\nline\r\n");
    c.plant();
    const auto before = scratch_.List();
    auto archive = MakeArchive(posix_, c.directory);
    const auto failure = archive->Open();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, c.reason);
    archive->CutBack();
    EXPECT_EQ(scratch_.List(), before);
    if (scratch_.Exists("target")) {
      EXPECT_EQ(scratch_.Read("target"), "kept\r\n");
    }
  }
}

// Until the log is replaced the archive can go back to what it held before
// the run, and after that to what was durable then; a new archive that
// keeps nothing does not stay.
TEST_F(LogArchiveTest, CutBackLeavesWhatTheLogNoLongerHolds) {
  const struct {
    const char* label;
    bool earlier;
    bool replaced;
    bool dropped_after;  // lines dropped after the replacement
    std::string archived;
  } cases[] = {
      {"earlier archive, stopped before the rename", true, false, false,
       "first\r\nearlier line\r\n"},
      {"new archive, stopped before the rename", false, false, false, ""},
      {"replaced, then stopped with late lines unwritten", true, true, true,
       "first\r\nearlier line\r\nfirst\r\nline\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(kArchive);
    const std::string earlier = c.earlier ? EarlierArchive() : "";
    OpenLog("first\r\nline\r\nlate\r\n");
    auto archive = MakeArchive(posix_);
    ASSERT_FALSE(archive->Open().has_value());
    archive->set_start(BoardLinesStart(files_, *old_log_));
    archive->Dropped(0, 13);
    ASSERT_FALSE(archive->MakeDurable().has_value());
    if (c.replaced) archive->LogReplaced();
    if (c.dropped_after) {
      archive->Dropped(13, 19);
      ASSERT_FALSE(archive->MakeDurable().has_value());
      // What made it durable after the replacement is there to stay.
      archive->CutBack();
      const auto unzipped = Gunzip(scratch_.Read(kArchive));
      ASSERT_TRUE(unzipped.has_value());
      EXPECT_EQ(unzipped->bytes, c.archived + "late\r\n");
      continue;
    }
    archive->CutBack();
    if (c.archived.empty()) {
      EXPECT_FALSE(scratch_.Exists(kArchive));
      continue;
    }
    EXPECT_EQ(scratch_.Read(kArchive), earlier);
  }
}

// A disk that fills, or a sync that fails, while the archive is written:
// the failure is said, and the archive goes back to what it held.
TEST_F(LogArchiveTest, AFailedWriteOrSyncLeavesTheArchiveAsItWas) {
  const struct {
    const char* label;
    Call call;
    int error;
    std::string reason;
  } cases[] = {
      {"disk full", Call::kWrite, ENOSPC,
       std::string(kArchive) + ": No space left on device"},
      {"input/output error", Call::kWrite, EIO,
       std::string(kArchive) + ": Input/output error"},
      {"sync refused", Call::kFsync, EIO,
       std::string(kArchive) + ": Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(kArchive);
    const std::string earlier = EarlierArchive();
    OpenLog("first\r\n" + std::string(100000, 'x') + "\r\n");
    FaultySyscalls faulty(posix_);
    auto archive = MakeArchive(faulty);
    ASSERT_FALSE(archive->Open().has_value());
    faulty.FailFrom(c.call, faulty.Count(c.call) + 1, c.error);
    archive->Dropped(0, 100009);
    const auto failure = archive->MakeDurable();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, c.reason);
    archive->CutBack();
    EXPECT_EQ(scratch_.Read(kArchive), earlier);
  }
}

// A new archive belongs to whoever the log belongs to, with the log's
// permission bits, so that a sysop who can read the log can read what was
// trimmed from it, and nobody else.
TEST_F(LogArchiveTest, ANewArchiveTakesTheLogsOwnerAndMode) {
  OpenLog("first\r\nline\r\n");
  const bool root = geteuid() == 0;
  if (root) {
    // The board's directory is its user's, who may make the archive there.
    ASSERT_EQ(chown(scratch_.path().c_str(), 1234, 5678), 0);
    ASSERT_EQ(chown("ACTIVITY.001", 1234, 5678), 0);
  }
  ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
  auto archive = MakeArchive(posix_);
  ASSERT_FALSE(archive->Open().has_value());
  archive->Dropped(0, 13);
  ASSERT_FALSE(archive->MakeDurable().has_value());
  archive->LogReplaced();
  archive->Close();
  struct stat status;
  ASSERT_EQ(stat(kArchive, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
  }
}

// Another program appends a member of its own while the run writes (gzip
// >>): taking the run's members out again after a stop leaves the other's
// member whole and readable, before the run's members or behind them.
TEST_F(LogArchiveTest, CutBackKeepsWhatAnotherProgramAppended) {
  const std::string theirs = test_support::GzipMember("another program\n");
  const auto append_theirs = [&] {
    const int fd = open(kArchive, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, theirs.data(), theirs.size()),
              static_cast<ssize_t>(theirs.size()));
    close(fd);
  };
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind the run's members" : "before them");
    std::filesystem::remove(kArchive);
    const std::string earlier = EarlierArchive();
    OpenLog("first\r\n" + std::string(100000, 'x') + "\r\n");
    auto archive = MakeArchive(posix_);
    ASSERT_FALSE(archive->Open().has_value());
    if (!behind) append_theirs();
    archive->Dropped(0, 100009);
    ASSERT_FALSE(archive->MakeDurable().has_value());
    if (behind) append_theirs();
    ASSERT_GT(scratch_.Read(kArchive).size(), earlier.size() + theirs.size());
    archive->CutBack();
    const std::string after = scratch_.Read(kArchive);
    EXPECT_TRUE(after.starts_with(earlier));
    const auto unzipped = Gunzip(after);
    ASSERT_TRUE(unzipped.has_value());
    EXPECT_EQ(unzipped->bytes, "first\r\nearlier line\r\nanother program\n");
    // Cut off when it ends the file, written over when it does not.
    EXPECT_EQ(after.size() == earlier.size() + theirs.size(), !behind);
  }
}

// What the run archived is recorded with its members: one complete run
// named by its identity, with its bytes, lines, the dates of its sessions,
// their SHA-256 and the old log's header lines; bytes dropped after its
// last member (a board wrote to the old log after the rename) make a run
// of their own whose header is the new log's.
TEST_F(LogArchiveTest, RecordsTheRunInItsMembers) {
  const std::string header = Header("08/09/91") + Rule();
  OpenLog(header + "line 1\r\nline 2\r\nline 3\r\nlate\r\n");
  const RunIdentity run{681696000000000, 4321};
  LogArchive archive(files_, posix_, *old_log_, ".", kArchive, "/srv/bbs", run);
  ASSERT_FALSE(archive.Open().has_value());
  archive.SkipOldHeader(BoardLinesStart(files_, *old_log_));
  DroppedBytesSink& sink = archive;
  sink.NewHeader("new header", "new rule");
  sink.SessionMet(DateFromCalendar(1, 8, 1991, 1991), false);
  sink.SessionMet(kInvalidDate, false);
  sink.SessionMet(DateFromCalendar(5, 8, 1991, 1991), false);
  sink.SessionMet(DateFromCalendar(9, 8, 1991, 1991), true);
  const std::uint64_t kept = header.size() + 24;
  sink.Dropped(0, kept);
  // A sync on the way does not end the run.
  ASSERT_FALSE(archive.MakeDurable().has_value());
  ASSERT_FALSE(archive.MakeDurable(/*run_ends=*/true).has_value());
  archive.LogReplaced();
  sink.Dropped(kept, kept + 6);
  ASSERT_FALSE(archive.MakeDurable(/*run_ends=*/true).has_value());
  archive.Close();

  const std::string file = scratch_.Read(kArchive);
  ASSERT_EQ(Gunzip(file)->bytes, "line 1\r\nline 2\r\nline 3\r\nlate\r\n");
  const int fd = open(kArchive, O_RDONLY);
  ASSERT_GE(fd, 0);
  const ArchiveWalk walk = WalkArchive(posix_, fd, file.size());
  close(fd);
  ASSERT_EQ(walk.runs.size(), 2u);
  const auto digest = [](std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.Finish();
  };

  const ArchiveRun& first = walk.runs[0];
  EXPECT_TRUE(first.Complete());
  EXPECT_EQ(first.identity, run);
  EXPECT_EQ(first.log_name, "ACTIVITY.001");
  EXPECT_EQ(first.board, "/srv/bbs");
  ASSERT_TRUE(first.totals);
  EXPECT_EQ(first.totals->bytes, 24u);
  EXPECT_EQ(first.totals->lines, 3u);
  EXPECT_EQ(first.totals->first_date, 19910801u);
  EXPECT_EQ(first.totals->last_date, 19910805u);
  EXPECT_EQ(first.totals->first_kept_date, 19910809u);
  EXPECT_EQ(first.totals->sha256, digest("line 1\r\nline 2\r\nline 3\r\n"));
  EXPECT_EQ(first.totals->header_lines[0], HeaderLine("08/09/91"));
  EXPECT_EQ(first.totals->header_lines[1], HeaderRule());
  EXPECT_EQ(first.totals->compressed, first.end - first.begin);

  const ArchiveRun& late = walk.runs[1];
  EXPECT_TRUE(late.Complete());
  EXPECT_EQ(late.identity, run);
  ASSERT_TRUE(late.totals);
  EXPECT_EQ(late.totals->bytes, 6u);
  EXPECT_EQ(late.totals->sha256, digest("late\r\n"));
  EXPECT_EQ(late.totals->first_date, 0u);
  EXPECT_EQ(late.totals->header_lines[0], "new header");
  EXPECT_EQ(late.totals->header_lines[1], "new rule");
}

// The open passes over recorded members by their lengths: a member
// damaged inside an earlier run is not taken for an interrupted append,
// and the runs behind it stay (an inflating walk would have cut the file
// back to it). What an interrupted append left at the end still goes.
TEST_F(LogArchiveTest, OpeningKeepsTheRunsBehindADamagedMember) {
  const std::string first = EarlierArchive();
  const std::string both = EarlierArchive();
  ASSERT_GT(both.size(), first.size());
  std::string damaged = both;
  {
    // The CRC of the first run's data member.
    const int fd = open(kArchive, O_RDONLY);
    ASSERT_GE(fd, 0);
    const ArchiveWalk walk = WalkArchive(posix_, fd, both.size());
    close(fd);
    ASSERT_EQ(walk.runs.size(), 2u);
    const WalkedMember& data = walk.runs[0].members[0];
    damaged[data.offset + data.length - 8] ^= 0x55;
  }
  for (const bool cut_append : {false, true}) {
    SCOPED_TRACE(cut_append ? "with a cut append behind" : "alone");
    const std::string left = cut_append ? both.substr(first.size(), 40) : "";
    scratch_.Write(kArchive, damaged + left);
    OpenLog("first\r\nline\r\n");
    auto archive = MakeArchive(posix_);
    ASSERT_FALSE(archive->Open().has_value());
    archive->Close();
    EXPECT_EQ(scratch_.Read(kArchive), damaged);
  }
}

// A run that archives nothing leaves no member, not even its last.
TEST_F(LogArchiveTest, ARunThatArchivesNothingWritesNoMember) {
  const std::string earlier = EarlierArchive();
  OpenLog(Header("08/09/91") + Rule() + "kept\r\n");
  auto archive = MakeArchive(posix_);
  ASSERT_FALSE(archive->Open().has_value());
  archive->SkipOldHeader(BoardLinesStart(files_, *old_log_));
  archive->Dropped(0, Header("08/09/91").size() + Rule().size());
  ASSERT_FALSE(archive->MakeDurable(/*run_ends=*/true).has_value());
  archive->LogReplaced();
  archive->Close();
  EXPECT_EQ(scratch_.Read(kArchive), earlier);
}

// Empty members fill any size from their smallest on, and read as
// nothing, alone or among others.
TEST(EmptyMembersTest, FillEverySizeAndHoldNothing) {
  for (const std::size_t size :
       {kSmallestEmptyMembers, kSmallestEmptyMembers + 1, std::size_t{1000},
        std::size_t{65557}, std::size_t{65558}, std::size_t{65580},
        std::size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string nothing = EmptyMembers(size);
    EXPECT_EQ(nothing.size(), size);
    const auto unzipped = Gunzip(test_support::GzipMember("a\n") + nothing +
                                 test_support::GzipMember("b\n"));
    ASSERT_TRUE(unzipped.has_value());
    EXPECT_EQ(unzipped->bytes, "a\nb\n");
  }
}

}  // namespace
}  // namespace kestro

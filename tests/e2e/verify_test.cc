// The real program's --verify on archives that real trims wrote, whole and
// damaged as disks, cut-off appends and other programs damage them, and
// --keep-months over archives of many months.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/archive_nights.h"
#include "support/directory_snapshot.h"
#include "support/gunzip.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/other_run_lock.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::ArchiveName;
using test_support::AsUser;
using test_support::BecomeUser;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::DateText;
using test_support::DayOfSessions;
using test_support::DirectoryLockIsFree;
using test_support::DirectorySnapshot;
using test_support::Gunzip;
using test_support::GzipMember;
using test_support::HoldingProcess;
using test_support::OtherRunLock;
using test_support::RunBinary;
using test_support::ScratchDir;
using test_support::UserIdentity;
using test_support::WaitUntil;

BinaryResult Kestro(const std::vector<std::string>& arguments) {
  return RunBinary(KESTRO_BINARY, arguments);
}

std::string Read(const std::string& name) {
  return test_support::ReadFile(name);
}

void Write(const std::string& name, const std::string& bytes,
           std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(name, std::ios::binary | mode);
  out << bytes;
}

// A log of sessions from 30 days ago to 5 days ago, then `nights` nights
// that each add a day and trim with --archive, each dropping a few more
// days: one run each in this month's archive.
void ArchiveNights(const std::string& log, int nights,
                   const std::vector<std::string>& options = {}) {
  std::string board = "Activity log of the board\r\n";
  for (int days_ago = 30; days_ago > 5; --days_ago) {
    board += DayOfSessions(days_ago, 0);
  }
  Write(log, board);
  ASSERT_EQ(chmod(log.c_str(), 0640), 0);
  for (int night = 0; night < nights; ++night) {
    Write(log, DayOfSessions(nights - night, night + 1), std::ios::app);
    // The options given come behind --archive, and so decide over it.
    std::vector<std::string> arguments = {"--archive"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("/D" + std::to_string(20 - 3 * night));
    arguments.push_back("/L" + log.substr(log.size() - 3));
    const BinaryResult result = Kestro(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
}

// Where each gzip member of the file begins and how long it is, read
// through zlib as zcat reads them.
struct Span {
  std::size_t offset;
  std::size_t length;
};
std::vector<Span> MemberSpans(const std::string& file) {
  std::vector<Span> spans;
  std::size_t offset = 0;
  while (offset < file.size()) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + offset));
    stream.avail_in = static_cast<uInt>(file.size() - offset);
    char out[65536];
    int status = Z_OK;
    while (status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      status = inflate(&stream, Z_NO_FLUSH);
    }
    const std::size_t used = file.size() - offset - stream.avail_in;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      ADD_FAILURE() << "no whole member at " << offset;
      break;
    }
    spans.push_back({offset, used});
    offset += used;
  }
  return spans;
}

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// Whole archives, of one log and of every log of the board, in the log's
// directory and in another: exit 0, one line a file that counts what it
// holds, and nothing changed, also while another run holds the directory's
// lock.
TEST(VerifyTest, WholeArchivesPassAndNothingChanges) {
  ScratchDir scratch;
  ArchiveNights("ACTIVITY.001", 5);
  ASSERT_EQ(mkdir("old", 0755), 0);
  ArchiveNights("ACTIVITY.002", 2, {"--archive=old"});
  const std::string archive = Read(ArchiveName());
  const auto unzipped = Gunzip(archive);
  ASSERT_TRUE(unzipped.has_value());
  const std::vector<Span> spans = MemberSpans(archive);

  OtherRunLock other_run;
  ASSERT_TRUE(other_run.Lock());
  const DirectorySnapshot before(".");
  const DirectorySnapshot old_before("old");
  BinaryResult result = Kestro({"--verify", "/L1"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, ArchiveName() + ": 5 runs, " +
                            std::to_string(spans.size()) + " members, " +
                            std::to_string(unzipped->bytes.size()) +
                            " bytes, " + std::to_string(archive.size()) +
                            " compressed, sessions " + DateText(30) + " to " +
                            DateText(8) + ": ok\n");

  result = Kestro({"--verify", "--all", "--archive=old"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("ACTIVITY.001: no archive in old\n"), 0u)
      << result.out;
  EXPECT_NE(
      result.out.find("old/" + ArchiveName("ACTIVITY.002") + ": 2 runs, "),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(": ok\n"), std::string::npos);
  EXPECT_EQ(DirectorySnapshot("."), before);
  EXPECT_EQ(DirectorySnapshot("old"), old_before);
}

// A trim that waits for a node holding the log open holds the directory's
// lock and its archive, its run's lines already there but not yet the
// member that closes the run: the check runs beside it, says that run is
// being written, and the trim goes on undisturbed once the node closes.
TEST(VerifyTest, RunsBesideATrimThatHoldsTheLock) {
  ScratchDir scratch;
  ArchiveNights("ACTIVITY.001", 2);
  HoldingProcess::Options options;
  options.path = "ACTIVITY.001";
  HoldingProcess node(options);
  ASSERT_TRUE(node.WaitUntilOpen());
  BinaryProcess trim(KESTRO_BINARY, {"--archive", "/D10", "/L1"});
  ASSERT_TRUE(WaitUntil([&] {
    return trim.ErrSoFar().starts_with("Waiting for PID") || trim.Ended();
  }));
  ASSERT_FALSE(trim.Ended()) << trim.ErrSoFar();
  EXPECT_FALSE(DirectoryLockIsFree());
  const BinaryResult check = Kestro({"--verify", "/L1"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(": 3 runs, 5 members, "), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(": ok (a run at byte "), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(" is being written)\n"), std::string::npos)
      << check.out;
  EXPECT_FALSE(trim.Ended());
  EXPECT_TRUE(node.Close());
  const BinaryResult trimmed = trim.Wait();
  EXPECT_EQ(trimmed.exit_code, 0) << trimmed.err;
  EXPECT_EQ(Kestro({"--verify", "/L1"}).exit_code, 0);
}

// What damages an archive, each on a fresh one of three runs: exit 1, and
// the file's line and standard error say what is wrong and where.
TEST(VerifyTest, DamageIsNamedWithItsPlace) {
  struct Case {
    const char* what;
    // Damages the archive, whose members lie at `spans`, and gives the
    // text that must be said.
    std::function<std::string(const std::string& name,
                              const std::vector<Span>& spans)>
        damage;
  };
  const std::vector<Case> cases = {
      {"a flipped byte in the third member's CRC",
       [](const std::string& name, const std::vector<Span>& spans) {
         std::string bytes = Read(name);
         bytes[spans[2].offset + spans[2].length - 5] ^= 0x10;
         Write(name, bytes);
         return "member" + At(spans[2].offset) + " is damaged";
       }},
      {"the last member cut short",
       [](const std::string& name, const std::vector<Span>& spans) {
         const Span last = spans.back();
         EXPECT_EQ(truncate(name.c_str(),
                            static_cast<off_t>(last.offset + last.length / 2)),
                   0);
         return "member" + At(last.offset) + " is cut short";
       }},
      {"the last run's closing member gone, with no trim writing it",
       [](const std::string& name, const std::vector<Span>& spans) {
         EXPECT_EQ(truncate(name.c_str(), static_cast<off_t>(spans[5].offset)),
                   0);
         return "run" + At(spans[4].offset) + ": its members are not all there";
       }},
      {"a member that another program appended",
       [](const std::string& name, const std::vector<Span>&) {
         const std::size_t size = Read(name).size();
         Write(name, GzipMember("not the board's lines\n"), std::ios::app);
         return "member" + At(size) + " records no run";
       }},
      {"another log's member",
       [](const std::string& name, const std::vector<Span>&) {
         const std::size_t size = Read(name).size();
         Write(name, Read(ArchiveName("ACTIVITY.002")), std::ios::app);
         return "member" + At(size) + " holds the lines of ACTIVITY.002 of ";
       }},
      {"bytes that are no gzip member",
       [](const std::string& name, const std::vector<Span>&) {
         const std::size_t size = Read(name).size();
         Write(name, "garbage", std::ios::app);
         return "bytes that are no gzip member" + At(size);
       }},
      {"a run's data member taken out",
       [](const std::string& name, const std::vector<Span>& spans) {
         const std::string bytes = Read(name);
         Write(name, bytes.substr(0, spans[2].offset) +
                         bytes.substr(spans[2].offset + spans[2].length));
         return "run" + At(spans[2].offset) + ": its members are not all there";
       }},
      {"a run archived twice",
       [](const std::string& name, const std::vector<Span>& spans) {
         const std::string bytes = Read(name);
         const std::size_t first_run_end = spans[1].offset + spans[1].length;
         Write(name, bytes.substr(0, first_run_end), std::ios::app);
         return "run" + At(bytes.size()) + ": its first session " +
                DateText(30) + " is before ";
       }},
      {"a mode wider than the log's",
       [](const std::string& name, const std::vector<Span>&) {
         EXPECT_EQ(chmod(name.c_str(), 0666), 0);
         return std::string("mode 0666");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    ArchiveNights("ACTIVITY.002", 1);
    ArchiveNights("ACTIVITY.001", 3);
    const std::string name = ArchiveName();
    const std::vector<Span> spans = MemberSpans(Read(name));
    // Three runs, each a data member and its last, empty one.
    ASSERT_EQ(spans.size(), 6u);
    ASSERT_EQ(Kestro({"--verify", "/L1"}).exit_code, 0);
    const std::string said = c.damage(name, spans);
    const DirectorySnapshot before(".");
    const BinaryResult result = Kestro({"--verify", "/L1"});
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_EQ(result.out.find(name + ": "), 0u) << result.out;
    EXPECT_NE(result.out.find(said), std::string::npos)
        << result.out << "\nnot: " << said;
    EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(": ok"), std::string::npos) << result.out;
    EXPECT_EQ(DirectorySnapshot("."), before);
  }
}

// As root, an archive of another owner than the log's is named, as is a
// link in the archive's place; the next log's archives are still read.
TEST(VerifyTest, AnotherOwnersArchiveAndALinkAreNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  ScratchDir scratch;
  ArchiveNights("ACTIVITY.001", 2);
  ArchiveNights("ACTIVITY.002", 2);
  ArchiveNights("ACTIVITY.003", 2);
  ASSERT_EQ(chown(ArchiveName().c_str(), 65534, 65534), 0);
  const std::string moved = "elsewhere.gz";
  ASSERT_EQ(rename(ArchiveName("ACTIVITY.002").c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(moved.c_str(), ArchiveName("ACTIVITY.002").c_str()), 0);
  const BinaryResult result = Kestro({"--verify", "--all"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find(ArchiveName() + ": 2 runs, "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("it belongs to nobody, the log to root"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(ArchiveName("ACTIVITY.002") +
                            ": 0 runs, 0 members, 0 bytes, 0 compressed, "
                            "no session dates: a symbolic link\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(ArchiveName("ACTIVITY.003") + ": 2 runs, "),
            std::string::npos);
  EXPECT_NE(result.out.find(": ok\n"), std::string::npos) << result.out;
}

// A board whose log and archives are the board user's, not root's.
class OwnersBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    ASSERT_EQ(chown(".", kBoardUser.uid, kBoardUser.gid), 0);
    ArchiveNights("ACTIVITY.001", 2);
    ASSERT_EQ(chown("ACTIVITY.001", kBoardUser.uid, kBoardUser.gid), 0);
    ASSERT_EQ(chown(ArchiveName().c_str(), kBoardUser.uid, kBoardUser.gid), 0);
  }

  const UserIdentity kBoardUser{1234, 5678, {}};
  ScratchDir scratch_;
};

// As root, the archives of a log of the board's user are read with that
// user's rights; a link that another user planted on the way to the
// archive's directory is not followed.
TEST_F(OwnersBoardTest, RootReadsWithTheLogOwnersRights) {
  BinaryResult result = Kestro({"--verify", "/L1"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": 2 runs, 4 members, "), std::string::npos)
      << result.out;
  // nobody's link to the board's own directory, beside it.
  const std::string link = scratch_.path().string() + "-link";
  const std::string target = scratch_.path().string();
  ASSERT_EQ(AsUser(test_support::Nobody(),
                   [&] {
                     return symlink(target.c_str(), link.c_str()) == 0 ? 0
                                                                       : errno;
                   }),
            0);
  result = Kestro({"--verify", "/L1", "--archive=" + link});
  unlink(link.c_str());
  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_NE(result.err.find("belongs to nobody, who does not own the log"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
}

// The board's user checks its own archives as root does.
TEST_F(OwnersBoardTest, TheOwnerVerifiesItsOwnArchives) {
  const UserIdentity user = kBoardUser;
  if (AsUser(user, [] {
        return access(KESTRO_BINARY, X_OK) == 0 ? 0 : errno;
      }) != 0) {
    GTEST_SKIP() << "user " << user.uid << " cannot run " << KESTRO_BINARY;
  }
  const BinaryResult result = RunBinary(KESTRO_BINARY, {"--verify", "/L1"},
                                        [&] { return BecomeUser(user); });
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": 2 runs, 4 members, "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(": ok\n"), std::string::npos) << result.out;
}

// Archives from before runs were recorded, members without any record,
// verify as one run of unknown shape; a trim appends its recorded run
// behind them, and the whole still verifies.
TEST(VerifyTest, OldFormatArchivesVerifyAndTakeNewRuns) {
  ScratchDir scratch;
  std::string board = "Activity log of the board\r\n";
  for (int days_ago = 30; days_ago > 5; --days_ago) {
    board += DayOfSessions(days_ago, 0);
  }
  Write("ACTIVITY.001", board);
  ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
  const std::string older = DayOfSessions(40, 9) + DayOfSessions(39, 9);
  Write(ArchiveName(),
        GzipMember(older.substr(0, 100)) + GzipMember(older.substr(100)));
  ASSERT_EQ(chmod(ArchiveName().c_str(), 0640), 0);
  BinaryResult result = Kestro({"--verify", "/L1"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, ArchiveName() + ": 1 run, 2 members, " +
                            std::to_string(older.size()) + " bytes, " +
                            std::to_string(Read(ArchiveName()).size()) +
                            " compressed, no session dates: ok\n");
  result = Kestro({"--archive", "/D20", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = Kestro({"--verify", "/L1"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": 2 runs, 4 members, "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("sessions " + DateText(30) + " to "),
            std::string::npos)
      << result.out;
  const auto unzipped = Gunzip(Read(ArchiveName()));
  ASSERT_TRUE(unzipped.has_value());
  EXPECT_EQ(unzipped->bytes.substr(0, older.size()), older);
}

// What --verify cannot read is said, and fails the run: a log that is not
// there, an archive directory that is not one, a board without logs.
TEST(VerifyTest, WhatCannotBeReadFails) {
  ScratchDir scratch;
  BinaryResult result = Kestro({"--verify", "--all"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("No activity log found"), std::string::npos)
      << result.err;
  ArchiveNights("ACTIVITY.001", 1);
  result = Kestro({"--verify", "/L2"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("ACTIVITY.002: No such file or directory"),
            std::string::npos)
      << result.err;
  result = Kestro({"--verify", "/L1", "--archive=ACTIVITY.001"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("not a directory"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
  // A name from outside reaches the terminal with its control bytes shown.
  ASSERT_EQ(mkdir("old\033[2J", 0755), 0);
  result = Kestro({"--verify", "/L1", "--archive=old\033[2J"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "ACTIVITY.001: no archive in old\\033[2J\n");
}

}  // namespace
}  // namespace kestro

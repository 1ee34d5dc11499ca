// The records that the real program leaves in its archive's members, read
// back as the other commands read them, and the archive still read by the
// usual gzip tools as it stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files/archive_walk.h"
#include "files/gzip_members.h"
#include "files/sha256.h"
#include "files/syscalls.h"
#include "support/archive_nights.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "trim/log_lines.h"

namespace kestro {
namespace {

using test_support::ArchiveName;
using test_support::BoardOfDays;
using test_support::DateText;
using test_support::DayOfSessions;
using test_support::RunBinary;
using test_support::ScratchDir;

const std::string& kRule = test_support::kSessionRule;

// `days_ago` as the records write a date: YYYYMMDD.
std::uint32_t DateNumberOf(int days_ago) {
  const std::string text = DateText(days_ago);  // mm/dd/yy
  const int month = std::stoi(text.substr(0, 2));
  const int day = std::stoi(text.substr(3, 2));
  const time_t now = time(nullptr) - static_cast<time_t>(days_ago) * 86400;
  tm local{};
  localtime_r(&now, &local);
  return static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 +
                                    month * 100 + day);
}

std::string Read(const std::string& name) {
  return test_support::ReadFile(name);
}

// What a command prints, and whether it exited 0.
std::pair<std::string, bool> Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  return {out, pclose(pipe) == 0};
}

// Four nights, each dropping a day of the board's sessions: each leaves
// one complete run with its own identity, and its records say what it
// archived: the bytes (their SHA-256 and count, as inflating that run
// gives them), the first and last archived session's date and the first
// kept one's, and the header lines the log had before it.
TEST(ArchiveRecordsTest, EachNightLeavesOneCompleteRunThatSaysWhatItHolds) {
  ScratchDir scratch;
  std::string board = BoardOfDays(20, 3);
  scratch.Write("ACTIVITY.001", board);
  std::vector<std::string> headers;
  for (int night = 0; night < 4; ++night) {
    const int night_ago = 3 - night;
    test_support::AppendToFile("ACTIVITY.001",
                               DayOfSessions(night_ago, night + 1));
    const std::string log = Read("ACTIVITY.001");
    headers.push_back(log.substr(0, log.find("\r\n")));
    const auto result =
        RunBinary(KESTRO_BINARY,
                  {"--archive", "/D" + std::to_string(8 + night_ago), "/L1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  const std::string file = Read(ArchiveName());
  PosixSyscalls posix;
  const int fd = open(ArchiveName().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const GzipRecord expected{"ACTIVITY.001", scratch.path()};
  const ArchiveWalk walk = WalkArchive(posix, fd, file.size(), &expected);
  EXPECT_EQ(walk.tail.kind, GzipTail::Kind::kWhole);
  EXPECT_EQ(walk.tail.other_record, "");
  ASSERT_EQ(walk.runs.size(), 4u);
  std::set<std::int64_t> starts;
  for (std::size_t night = 0; night < walk.runs.size(); ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const ArchiveRun& run = walk.runs[night];
    EXPECT_TRUE(run.Complete());
    EXPECT_EQ(run.log_name, "ACTIVITY.001");
    EXPECT_EQ(run.board, scratch.path());
    starts.insert(run.identity.start_microseconds);
    std::string bytes;
    ASSERT_EQ(InflateMembers(posix, fd, run.begin, run.end,
                             [&](std::string_view taken) {
                               bytes.append(taken);
                               return true;
                             })
                  .kind,
              MemberInflation::Kind::kWhole);
    ASSERT_TRUE(run.totals);
    const RunTotals& totals = *run.totals;
    Sha256 hash;
    hash.Update(bytes);
    EXPECT_EQ(totals.sha256, hash.Finish());
    EXPECT_EQ(totals.bytes, bytes.size());
    EXPECT_EQ(totals.lines, static_cast<std::uint64_t>(
                                std::count(bytes.begin(), bytes.end(), '\n')));
    EXPECT_EQ(totals.compressed, run.end - run.begin);
    // The first night drops 20 to 11 days ago, each later one a day more.
    const int last_ago = 11 - static_cast<int>(night);
    const int first_ago = night == 0 ? 20 : last_ago;
    EXPECT_EQ(totals.first_date, DateNumberOf(first_ago));
    EXPECT_EQ(totals.last_date, DateNumberOf(last_ago));
    EXPECT_EQ(totals.first_kept_date, DateNumberOf(last_ago - 1));
    if (night == 0) {
      EXPECT_EQ(totals.header_lines[0], "");
      EXPECT_EQ(totals.header_lines[1], "");
      EXPECT_TRUE(bytes.starts_with("Activity log of the board"));
    } else {
      EXPECT_EQ(totals.header_lines[0], headers[night]);
      EXPECT_EQ(totals.header_lines[1], kRule);
      EXPECT_TRUE(bytes.starts_with("CALLER 0."));
    }
  }
  close(fd);
  EXPECT_EQ(starts.size(), 4u);

  // The usual tools read the archive as it stands.
  const std::string path = ArchiveName();
  const auto zcat = Output("zcat " + path);
  ASSERT_TRUE(zcat.second);
  EXPECT_TRUE(Output("gzip -t " + path).second);
  const auto python = Output(
      "python3 -c 'import gzip, sys; "
      "sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' " +
      path);
  EXPECT_TRUE(python.second);
  EXPECT_EQ(python.first, zcat.first);
  const auto zgrep = Output("zgrep -c 'CALLER 0.' " + path);
  EXPECT_TRUE(zgrep.second);
  // Three sessions a day, from 20 to 8 days ago.
  EXPECT_EQ(std::stoi(zgrep.first), 3 * 13);
  EXPECT_EQ(zcat.first + Read("ACTIVITY.001")
                             .substr(Read("ACTIVITY.001").find(kRule) +
                                     kRule.size() + 2),
            board + DayOfSessions(3, 1) + DayOfSessions(2, 2) +
                DayOfSessions(1, 3) + DayOfSessions(0, 4));
}

// An archive of members written before runs were recorded (the board
// alone in their headers) is appended to as ever: it reads on as one run of
// unknown shape, then the night's run, and zcat gives every line.
TEST(ArchiveRecordsTest, AnOlderArchiveIsAppendedTo) {
  ScratchDir scratch;
  std::string board = BoardOfDays(20, 10);
  scratch.Write("ACTIVITY.001", board);
  const GzipRecord record{"ACTIVITY.001", scratch.path()};
  std::string older;
  for (const char* text : {"OLDER 1\r\n", "OLDER 2\r\n"}) {
    std::string member(GzipBound(9), '\0');
    member.resize(
        CompressMember(text, 6, member.data(), member.size(), &record));
    older += member;
  }
  scratch.Write(ArchiveName(), older);
  const auto result = RunBinary(KESTRO_BINARY, {"--archive", "/D15", "/L1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string file = Read(ArchiveName());
  ASSERT_TRUE(file.starts_with(older));
  PosixSyscalls posix;
  const int fd = open(ArchiveName().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const ArchiveWalk walk = WalkArchive(posix, fd, file.size(), &record);
  close(fd);
  EXPECT_EQ(walk.tail.kind, GzipTail::Kind::kWhole);
  ASSERT_EQ(walk.runs.size(), 2u);
  EXPECT_EQ(walk.runs[0].kind, ArchiveRun::Kind::kOldFormat);
  EXPECT_EQ(walk.runs[0].members.size(), 2u);
  EXPECT_EQ(walk.runs[0].end, older.size());
  EXPECT_TRUE(walk.runs[1].Complete());
  const auto zcat = Output("zcat " + ArchiveName());
  ASSERT_TRUE(zcat.second);
  const std::string log = Read("ACTIVITY.001");
  EXPECT_EQ(zcat.first + log.substr(log.find(kRule) + kRule.size() + 2),
            "OLDER 1\r\nOLDER 2\r\n" + board);
}

}  // namespace
}  // namespace kestro

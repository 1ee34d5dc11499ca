// Each log's newest session on the real program: the dry run's report and
// the verbose line name it, --quiet-days ends a run whose log has gone
// quiet with exit code 1 once the log is trimmed, and --all -n gives one
// row a log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/directory_snapshot.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"

namespace kestro {
namespace {

using test_support::BinaryResult;
using test_support::DateText;
using test_support::DirectorySnapshot;
using test_support::RunBinary;
using test_support::ScratchDir;

constexpr int kKeepDays = 30;
const std::string kRule(79, '-');
const std::string kBanner = "Activity log of node 7\r\n";

std::string Session(int days_ago) {
  return "CALLER at 2400 bps on " + DateText(days_ago) +
         "\r\n  Read a message\r\n" + kRule + "\r\n";
}

// A log with one session for each day given, in that order (a negative
// day is ahead of today, as a board clock that ran ahead writes it), and
// what /D30 makes of it.
struct Log {
  std::vector<int> days_ago;

  std::string Sessions(bool kept_only) const {
    std::string text;
    bool keeping = !kept_only;
    for (const int days : days_ago) {
      keeping = keeping || days < kKeepDays;
      if (keeping) text += Session(days);
    }
    return text;
  }
  std::string Text() const { return kBanner + Sessions(false); }
  std::string Kept() const { return Sessions(true); }
  std::string Trimmed() const {
    return "Activity log trimmed by Kestro v3.01 on " + DateText(0) + "\r\n" +
           kRule + "\r\n" + Kept();
  }
  // The newest day that is not ahead of today.
  std::optional<int> Newest() const {
    std::optional<int> newest;
    for (const int days : days_ago) {
      if (days >= 0 && (!newest || days < *newest)) newest = days;
    }
    return newest;
  }
  std::string FirstKept() const {
    for (const int days : days_ago) {
      if (days < kKeepDays) return DateText(days);
    }
    return "none";
  }
};

std::string Here() {
  return std::filesystem::canonical(std::filesystem::current_path()).string();
}

std::string Age(int days) {
  if (days == 0) return "today";
  if (days == 1) return "1 day ago";
  return std::to_string(days) + " days ago";
}

std::string NewestField(const Log& log) {
  const std::optional<int> newest = log.Newest();
  if (!newest) return "Newest session: none";
  return "Newest session: " + DateText(*newest) + ", " + Age(*newest);
}

// The line that names a quiet log.
std::string QuietLine(const std::string& name, const Log& log, int days) {
  const std::optional<int> newest = log.Newest();
  const std::string reason =
      newest ? "newest session " + DateText(*newest) + ", " + Age(*newest)
             : "no session dated on or before today";
  return "kestro: " + Here() + ": " + name + " has gone quiet: " + reason +
         " (--quiet-days=" + std::to_string(days) + ")\n";
}

TEST(NewestSessionTest, TheReportAndTheVerboseLineNameIt) {
  const struct {
    const char* what;
    Log log;
  } cases[] = {
      {"fifteen days ago", {{40, 20, 15}}},
      {"today", {{40, 1, 0}}},
      {"yesterday, behind an older one", {{1, 40}}},
      {"a session ahead of today is not the newest", {{40, 3, -2}}},
      {"only sessions ahead of today", {{-1, -2}}},
      {"every session dropped", {{60, 45}}},
      {"no session at all", {{}}},
  };
  for (const auto& c : cases) {
    for (const char* option : {"-n", "-v"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      ScratchDir dir;
      dir.Write("ACTIVITY.001", c.log.Text());
      const BinaryResult result =
          RunBinary(KESTRO_BINARY, {option, "/D30", "/L1"});
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.err, "");
      const std::string field = NewestField(c.log);
      if (std::string_view(option) == "-n") {
        EXPECT_NE(result.out.find("\n" + field + "\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(dir.Read("ACTIVITY.001"), c.log.Text());
      } else {
        EXPECT_NE(result.out.find("; " + field + "\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(dir.Read("ACTIVITY.001"), c.log.Trimmed());
      }
    }
  }
}

// The log is trimmed as usual whether or not it has gone quiet; a quiet
// one is one line on standard error and exit code 1, so that cron mails it
// and OnFailure= starts.
TEST(QuietDaysTest, AQuietLogIsTrimmedAndEndsTheRunWithExitOne) {
  const struct {
    const char* what;
    Log log;
    std::vector<std::string> arguments;
    bool quiet;
  } cases[] = {
      {"called two days ago", {{40, 2}}, {"--quiet-days=7"}, false},
      {"called exactly seven days ago", {{40, 7}}, {"--quiet-days=7"}, false},
      {"called eight days ago", {{40, 8}}, {"--quiet-days=7"}, true},
      {"called today, zero days allowed", {{40, 0}}, {"--quiet-days=0"}, false},
      {"called yesterday, zero days allowed", {{1}}, {"--quiet-days=0"}, true},
      {"no session at all", {{}}, {"--quiet-days=7"}, true},
      {"only a session ahead of today", {{40, -3}}, {"--quiet-days=7"}, true},
      {"every session dropped", {{60, 45}}, {"--quiet-days=50"}, false},
      {"verbose as well", {{40, 8}}, {"-v", "--quiet-days=7"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", c.log.Text());
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"/D30", "/L1"});
    const BinaryResult result = RunBinary(KESTRO_BINARY, arguments);
    EXPECT_EQ(result.exit_code, c.quiet ? 1 : 0);
    const int days = std::stoi(c.arguments.back().substr(13));
    EXPECT_EQ(result.err,
              c.quiet ? QuietLine("ACTIVITY.001", c.log, days) : "");
    EXPECT_EQ(dir.Read("ACTIVITY.001"), c.log.Trimmed());
    EXPECT_FALSE(dir.Exists("kestro.err"));
    const bool verbose = c.arguments.front() == "-v";
    EXPECT_EQ(
        result.out.find("; " + NewestField(c.log) + "\n") != std::string::npos,
        verbose)
        << result.out;
  }
}

// A dry run says what the trim would: the same line and exit code, and
// nothing changed.
TEST(QuietDaysTest, ADryRunSaysSoAndChangesNothing) {
  ScratchDir dir;
  const Log log{{40, 8}};
  dir.Write("ACTIVITY.001", log.Text());
  const DirectorySnapshot before(dir.path());
  const BinaryResult result =
      RunBinary(KESTRO_BINARY, {"-n", "--quiet-days=7", "/D30", "/L1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, QuietLine("ACTIVITY.001", log, 7));
  EXPECT_NE(result.out.find("\n" + NewestField(log) + "\n"), std::string::npos);
  EXPECT_EQ(DirectorySnapshot(dir.path()), before);
}

// A board of four nodes, two of which have gone quiet.
const struct BoardLog {
  const char* name;
  Log log;
  bool quiet;  // at --quiet-days=7
} kBoard[] = {
    {"ACTIVITY.001", {{40, 2}}, false},
    {"ACTIVITY.002", {{40, 20, 12}}, true},
    {"ACTIVITY.005", {{}}, true},
    {"ACTIVITY.007", {{1, 0, -4}}, false},
};

std::string QuietLines() {
  std::string lines;
  for (const BoardLog& b : kBoard) {
    if (b.quiet) lines += QuietLine(b.name, b.log, 7);
  }
  return lines;
}

void WriteBoard(const ScratchDir& dir) {
  for (const BoardLog& b : kBoard) dir.Write(b.name, b.log.Text());
}

TEST(QuietDaysTest, EveryLogIsTrimmedAndEachQuietOneNamed) {
  ScratchDir dir;
  WriteBoard(dir);
  const BinaryResult result =
      RunBinary(KESTRO_BINARY, {"--all", "--quiet-days=7", "/D30"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, QuietLines());
  EXPECT_EQ(result.out, "");
  for (const BoardLog& b : kBoard) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(dir.Read(b.name), b.log.Trimmed());
  }
  EXPECT_FALSE(dir.Exists("kestro.err"));
}

// A log that cannot be replaced stops only itself; the quiet one behind it
// is still trimmed and named, after the stop's line.
TEST(QuietDaysTest, AStoppedLogAndAQuietOneAreBothNamed) {
  ScratchDir dir;
  const Log active{{40, 1}};
  const Log quiet{{40, 9}};
  dir.Write("ACTIVITY.001", active.Text());
  dir.Write("ACTIVITY.002", active.Text());
  dir.Write("ACTIVITY.003", quiet.Text());
  dir.MakeReadOnly("ACTIVITY.002");
  const BinaryResult result =
      RunBinary(KESTRO_BINARY, {"--all", "--quiet-days=7", "/D30"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            test_support::StopLine(
                dir.path(),
                "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.002.  Program "
                "Halted!",
                "read-only log") +
                QuietLine("ACTIVITY.003", quiet, 7));
  EXPECT_EQ(dir.Read("ACTIVITY.001"), active.Trimmed());
  EXPECT_EQ(dir.Read("ACTIVITY.002"), active.Text());
  EXPECT_EQ(dir.Read("ACTIVITY.003"), quiet.Trimmed());
}

// Without root, other users' processes cannot be looked at for whether they
// hold a log open, and the table's notes end by saying so once.
std::string WithoutUnseenProcesses(const std::string& out) {
  if (geteuid() == 0) return out;
  const std::size_t at = out.rfind("Processes not seen: ");
  return at == std::string::npos ? out : out.substr(0, at);
}

// One row a log, in the table's columns: the figures are worked out from
// the logs as written, not from the program.
std::string TableRow(const BoardLog& b) {
  const std::optional<int> newest = b.log.Newest();
  const std::size_t kept = b.log.Kept().size();
  const std::size_t dropped = b.log.Text().size() - kBanner.size() - kept;
  char row[160];
  std::snprintf(row, sizeof row,
                "%-12s  %8zu  %-10s  %-8s  %5s  %12zu  %13zu\n", b.name,
                b.log.days_ago.size(), b.log.FirstKept().c_str(),
                newest ? DateText(*newest).c_str() : "none",
                newest ? std::to_string(*newest).c_str() : "-", kept, dropped);
  return row;
}

TEST(BoardTableTest, ADryRunOfEveryLogIsOneRowALog) {
  std::string table =
      "Log           Sessions  First kept  Newest      Age    Kept bytes  "
      "Dropped bytes\n";
  for (const BoardLog& b : kBoard) table += TableRow(b);
  // The session ahead of today is kept whatever the cutoff, and noted.
  table += "ACTIVITY.007: Sessions dated after today: 1\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;  // 1 where the quiet logs are named on standard error
  } cases[] = {
      {"the table", {"-n", "--all", "/D30"}, 0},
      {
          "and the quiet logs",
          {"--all", "-n", "--quiet-days=7", "/D30"},
          1,
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBoard(dir);
    const DirectorySnapshot before(dir.path());
    const BinaryResult result = RunBinary(KESTRO_BINARY, c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(WithoutUnseenProcesses(result.out), table);
    EXPECT_EQ(result.err, c.exit_code == 1 ? QuietLines() : "");
    EXPECT_EQ(DirectorySnapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace kestro

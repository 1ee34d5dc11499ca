// --all on the real program and real files: every log of a board trimmed in
// one run, the logs it refuses recorded one by one while the others are
// trimmed, -C and --directory, and logs that nodes hold open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/appending_node.h"
#include "support/generated_log.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/other_run_lock.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::AppendingNode;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::GeneratedLog;
using test_support::HoldingProcess;
using test_support::ScratchDir;
using test_support::StopLine;
using test_support::WaitUntil;

constexpr int kKeepDays = 30;

std::string LogName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "ACTIVITY.%03d", number);
  return name;
}

// A log of its own for each number, so that a log written in another's
// place shows: its days and its sessions a day differ from its neighbours'.
GeneratedLog LogFor(int number) {
  return GeneratedLog(35 + number % 7, 1 + number % 3);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The records of kestro.err, each the message of one.
std::vector<std::string> RecordMessages(const std::filesystem::path& err) {
  const std::string text = ReadFile(err);
  const std::string rule = std::string(79, '-') + "\r\n";
  std::vector<std::string> messages;
  for (std::size_t at = text.find(rule); at != std::string::npos;
       at = text.find(rule, at + 1)) {
    const std::size_t begin = at + rule.size();
    messages.push_back(text.substr(begin, text.find("\r\n", begin) - begin));
  }
  return messages;
}

std::string Renaming(int number) {
  return "ERROR!  Renaming ACTIVITY.$$$ to " + LogName(number) +
         ".  Program Halted!";
}
std::string IsALink(int number) {
  return "ERROR!  " + LogName(number) + " is a symbolic link.  Program Halted!";
}
std::string HeldOpen(int number) {
  return "ERROR!  " + LogName(number) +
         " is held open by another program.  Program Halted!";
}

// Twenty logs, numbers 1 to 21 without 7: 4 is read-only, 9 a link to a
// log of its own outside the board.
constexpr int kMissing = 7;
constexpr int kReadOnly = 4;
constexpr int kLink = 9;
constexpr int kLastNumber = 21;

void MakeBoard(const std::filesystem::path& board,
               const std::filesystem::path& elsewhere) {
  std::filesystem::create_directories(board);
  for (int n = 1; n <= kLastNumber; ++n) {
    if (n == kMissing || n == kLink) continue;
    ScratchDir::WriteHere(board / LogName(n), LogFor(n).text());
  }
  std::filesystem::permissions(board / LogName(kReadOnly),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ScratchDir::WriteHere(elsewhere, LogFor(kLink).text());
  std::filesystem::create_symlink(elsewhere, board / LogName(kLink));
}

struct WhereRow {
  const char* what;
  std::string board;  // relative to the scratch directory
  // Where the run starts, relative to the scratch directory, and the
  // words that name the board from there.
  std::string start;
  std::vector<std::string> names_board;
};

TEST(BoardTest, AllTrimsEveryLogItCanAndRecordsEachOneItRefuses) {
  const WhereRow rows[] = {
      {"in the board's directory", "board", "board", {}},
      {"-C from another directory", "board", "elsewhere", {"-C", "../board"}},
      {"--directory= with a blank in the name",
       "the board",
       "elsewhere",
       {"--directory=../the board"}},
      {"-C with a blank, the word split no further",
       "my board",
       ".",
       {"-C", "my board"}},
  };
  for (const WhereRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    const std::filesystem::path board = scratch.path() / row.board;
    const std::filesystem::path outside = scratch.path() / "outside.log";
    MakeBoard(board, outside);
    std::filesystem::create_directories(scratch.path() / row.start);
    std::filesystem::current_path(scratch.path() / row.start);
    std::vector<std::string> arguments = row.names_board;
    arguments.insert(arguments.end(), {"--all", "/D30"});
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, arguments);
    std::filesystem::current_path(scratch.path());

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              StopLine(board, Renaming(kReadOnly), "read-only log") +
                  StopLine(board, IsALink(kLink), "links are never followed"));
    EXPECT_EQ(RecordMessages(board / "kestro.err"),
              (std::vector<std::string>{Renaming(kReadOnly), IsALink(kLink)}));
    for (int n = 1; n <= kLastNumber; ++n) {
      SCOPED_TRACE(LogName(n));
      const std::filesystem::path log = board / LogName(n);
      if (n == kMissing) {
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(log)));
      } else if (n == kReadOnly) {
        EXPECT_EQ(ReadFile(log), LogFor(n).text());
      } else if (n == kLink) {
        EXPECT_TRUE(std::filesystem::is_symlink(log));
        EXPECT_EQ(ReadFile(outside), LogFor(n).text());
      } else {
        EXPECT_EQ(ReadFile(log), LogFor(n).Trimmed(kKeepDays));
      }
    }
    // The read-only log's copy is left as after /L4, and the next log's
    // trim takes its name over as any leftover's.
    EXPECT_FALSE(std::filesystem::exists(board / "ACTIVITY.$$$"));
    // Where the run started, nothing.
    if (row.start != row.board && row.start != ".") {
      EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / row.start));
    }
  }
}

struct RefusalRow {
  const char* what;
  std::function<void(const std::filesystem::path&)> arrange;
  std::vector<std::string> arguments;
  std::string err;
};

// The refusals that touch nothing: no file made, no record.
TEST(BoardTest, ARunThatCannotStartTouchesNothing) {
  ScratchDir scratch;
  const std::string canonical = std::filesystem::canonical(scratch.path());
  const RefusalRow rows[] = {
      {"no log in the directory",
       [](const std::filesystem::path& dir) {
         // Names that are not the board's logs.
         ScratchDir::WriteHere(dir / "activity.001", "x\r\n");
         ScratchDir::WriteHere(dir / "ACTIVITY.251", "x\r\n");
         ScratchDir::WriteHere(dir / "ACTIVITY.000", "x\r\n");
       },
       {"--all", "/D30"},
       "kestro: " + canonical +
           "/empty board: No activity log found: none of ACTIVITY.001 to "
           "ACTIVITY.250 is here\n"},
      {"a directory that does not exist",
       [](const std::filesystem::path&) {},
       {"-C", "no such board", "--all", "/D30"},
       "kestro: no such board: cannot enter the directory: No such file or "
       "directory\n"},
      {"a directory that is a file",
       [](const std::filesystem::path& dir) {
         ScratchDir::WriteHere(dir.parent_path() / "plain", "x\r\n");
       },
       {"--directory=plain", "/D30", "/L1"},
       "kestro: plain: cannot enter the directory: Not a directory\n"},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path dir = scratch.path() / "empty board";
    std::filesystem::create_directories(dir);
    row.arrange(dir);
    std::filesystem::current_path(row.arguments[0] == "--all" ? dir
                                                              : scratch.path());
    const auto before = scratch.List();
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, row.arguments);
    std::filesystem::current_path(scratch.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(scratch.List(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "kestro.err"));
    std::filesystem::remove_all(dir);
  }
}

// A node's emulator that holds a log open and writes nothing.
std::unique_ptr<HoldingProcess> HoldOpen(const std::string& name) {
  HoldingProcess::Options options;
  options.path = name;
  auto holder = std::make_unique<HoldingProcess>(options);
  if (!holder->WaitUntilOpen()) ADD_FAILURE() << "no holder for " << name;
  return holder;
}

std::string WaitingFor(const HoldingProcess& holder, int number) {
  return "Waiting for PID " + std::to_string(holder.pid()) +
         " (dosemu) to close " + LogName(number) + ".\n";
}

void WriteLogs(int count) {
  for (int n = 1; n <= count; ++n) {
    ScratchDir::WriteHere(LogName(n), LogFor(n).text());
  }
}

// A held log waits until the others are trimmed, and is trimmed once its
// holder lets go.
TEST(BoardTest, AHeldLogIsTriedAgainAfterTheOthers) {
  ScratchDir dir;
  WriteLogs(3);
  auto holder = HoldOpen(LogName(2));
  BinaryProcess kestro(KESTRO_BINARY, {"--all", "/D30", "--wait=120"});
  const std::string waiting = WaitingFor(*holder, 2);
  ASSERT_TRUE(WaitUntil(
      [&] { return kestro.ErrSoFar() == waiting || kestro.Ended(); }));
  // Named only once the run has waited for it, which is after log 3.
  EXPECT_EQ(dir.Read(LogName(3)), LogFor(3).Trimmed(kKeepDays));
  EXPECT_EQ(dir.Read(LogName(1)), LogFor(1).Trimmed(kKeepDays));
  EXPECT_EQ(dir.Read(LogName(2)), LogFor(2).text());
  EXPECT_TRUE(holder->Close());
  const BinaryResult result = kestro.Wait();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, waiting);
  EXPECT_EQ(dir.Read(LogName(2)), LogFor(2).Trimmed(kKeepDays));
  EXPECT_FALSE(dir.Exists("kestro.err"));
  EXPECT_FALSE(dir.Exists("ACTIVITY.$$$"));
}

struct WaitRow {
  const char* what;
  std::string wait;
  // What the first held log's stop says it was waited for; the later ones
  // find the run's wait used up.
  std::string first_waited;
  bool named;  // whether the first held log is named while waited for
};

// Several held logs share the one bound: the first waits it out, the
// others are not waited for at all; with --wait=0 none is.
TEST(BoardTest, HeldLogsShareOneWait) {
  // The first is named after a second of waiting: a bound well past it
  // names it even on a loaded machine.
  const WaitRow rows[] = {
      {"--wait=4", "--wait=4", "4 seconds", true},
      {"--wait=0", "--wait=0", "0 seconds", false},
  };
  constexpr int kHeld[] = {2, 3, 5};
  for (const WaitRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WriteLogs(6);
    std::vector<std::unique_ptr<HoldingProcess>> holders;
    for (const int n : kHeld) holders.push_back(HoldOpen(LogName(n)));
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, {row.wait, "--all", "/D30"});
    EXPECT_EQ(result.exit_code, 1);
    std::string err = row.named ? WaitingFor(*holders[0], kHeld[0]) : "";
    std::vector<std::string> records;
    for (std::size_t i = 0; i < holders.size(); ++i) {
      err += StopLine(dir.path(), HeldOpen(kHeld[i]),
                      "PID " + std::to_string(holders[i]->pid()) +
                          " (dosemu) kept it open for " +
                          (i == 0 ? row.first_waited : "0 seconds"));
      records.push_back(HeldOpen(kHeld[i]));
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(RecordMessages(dir.path() / "kestro.err"), records);
    for (const int n : {1, 4, 6}) {
      EXPECT_EQ(dir.Read(LogName(n)), LogFor(n).Trimmed(kKeepDays)) << n;
    }
    for (const int n : kHeld)
      EXPECT_EQ(dir.Read(LogName(n)), LogFor(n).text()) << n;
    EXPECT_FALSE(dir.Exists("ACTIVITY.$$$"));
  }
}

// --wait=0 does not wait for another run's lock, and says so rather than
// telling of a wait that never was.
TEST(BoardTest, NoWaitForTheLockWithWaitZero) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--all", "/D30", "--wait=0"}, {"--wait=0", "/D30", "/L1"}};
  for (const std::vector<std::string>& arguments : command_lines) {
    SCOPED_TRACE(arguments[0]);
    ScratchDir dir;
    WriteLogs(2);
    test_support::OtherRunLock held;
    ASSERT_TRUE(held.Lock());
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, arguments);
    held.Unlock();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              StopLine(dir.path(),
                       "ERROR!  Another Kestro run holds this directory.  "
                       "Program Halted!",
                       "not waiting (--wait=0)"));
    for (const int n : {1, 2}) {
      EXPECT_EQ(dir.Read(LogName(n)), LogFor(n).text());
    }
    EXPECT_EQ(RecordMessages(dir.path() / "kestro.err").size(), 1u);
  }
}

// Nodes that append to two of the logs all through the run: each of those
// logs ends with every line its node wrote, once and in order, and no line
// of one node reaches another's log.
TEST(BoardTest, LinesAppendedDuringTheRunAreKeptInTheirOwnLogs) {
  ScratchDir dir;
  constexpr int kLogs = 40;
  WriteLogs(kLogs);
  const std::string today = test_support::DateText(0);
  const auto line_of = [&](int node) {
    return [node, today](unsigned k) {
      return "NODE " + std::to_string(node) + " line " + std::to_string(k) +
             " at 2400 bps on " + today;
    };
  };
  const int appended_to[] = {2, kLogs - 1};
  std::vector<std::unique_ptr<AppendingNode>> nodes;
  for (const int n : appended_to) {
    nodes.push_back(std::make_unique<AppendingNode>(
        LogName(n), line_of(n), std::chrono::microseconds(300)));
  }
  ASSERT_TRUE(WaitUntil([&] { return nodes.back()->appended() > 0; }));
  const BinaryResult result =
      test_support::RunBinary(KESTRO_BINARY, {"--all", "/D30"});
  for (const auto& node : nodes) EXPECT_TRUE(node->Stop());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  for (int n = 1; n <= kLogs; ++n) {
    std::string expected = LogFor(n).Trimmed(kKeepDays);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (appended_to[i] != n) continue;
      for (unsigned k = 0; k < nodes[i]->appended(); ++k) {
        expected += line_of(n)(k) + "\r\n";
      }
    }
    EXPECT_EQ(dir.Read(LogName(n)), expected) << LogName(n);
  }
}

// -v gives one line a trimmed log, -n one report a log; the dry run
// changes nothing.
TEST(BoardTest, VerboseAndDryRunSpeakOfEachLog) {
  ScratchDir dir;
  WriteLogs(3);
  const BinaryResult dry =
      test_support::RunBinary(KESTRO_BINARY, {"-n", "--all", "/D30"});
  EXPECT_EQ(dry.exit_code, 0);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(dir.Read(LogName(n)), LogFor(n).text());
  }
  // A table: its header, then one row a log, in number order.
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < dry.out.size();) {
    const std::size_t end = dry.out.find('\n', at);
    rows.push_back(dry.out.substr(at, end - at));
    at = end == std::string::npos ? dry.out.size() : end + 1;
  }
  ASSERT_GE(rows.size(), 4u) << dry.out;
  EXPECT_TRUE(rows[0].starts_with("Log ")) << rows[0];
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(rows[n].starts_with(LogName(n) + " ")) << rows[n];
  }

  const BinaryResult verbose =
      test_support::RunBinary(KESTRO_BINARY, {"-v", "--all", "/D30"});
  EXPECT_EQ(verbose.exit_code, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < verbose.out.size();) {
    const std::size_t end = verbose.out.find('\n', at);
    lines.push_back(verbose.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << verbose.out;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(lines[n - 1].starts_with("Log: " + LogName(n) + "; "));
    EXPECT_EQ(dir.Read(LogName(n)), LogFor(n).Trimmed(kKeepDays));
  }
}

}  // namespace
}  // namespace kestro

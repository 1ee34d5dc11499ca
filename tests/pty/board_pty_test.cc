// What a sysop sees of a run over the whole board on a terminal: each log
// named in turn in the Activity Window, the error window for a log that
// fails, over the window that goes on, and the closing screen after the
// last log with the failed log's line below it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board_log.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"
#include "support/terminal_modes.h"

namespace kestro {
namespace {

using test_support::BoardLog;
using test_support::PtySession;
using test_support::SameModes;
using test_support::ScratchDir;

std::string AllRows(PtySession& pty) {
  std::string text;
  for (int row = 1; row <= pty.screen().rows(); ++row) {
    text += pty.screen().RowText(row);
  }
  return text;
}

TEST(BoardPtyTest, EachLogIsNamedInTurnAndAFailedOneDoesNotEndTheRun) {
  ScratchDir scratch;
  const std::string big = BoardLog(100, 300);
  const std::string small = BoardLog(60, 1);
  scratch.Write("ACTIVITY.001", big);
  scratch.Write("ACTIVITY.002", small);
  scratch.MakeReadOnly("ACTIVITY.002");
  scratch.Write("ACTIVITY.003", big);
  PtySession pty({KESTRO_SLOW_READS, "--all", "/D30"}, 80, 25,
                 {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  pty.WatchEveryFrame();
  const termios before = pty.ModesAtStart();

  ASSERT_TRUE(pty.WaitForText("Reading the old Activity Log [ACTIVITY.001]"));
  EXPECT_TRUE(pty.screen().Contains(" Activity Window "));

  ASSERT_TRUE(pty.WaitForText(" Automatically continues in 9 seconds "));
  EXPECT_TRUE(pty.screen().Contains(
      "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.002.  Program Halted!"));
  // The run's windows stay behind it: the run is not over.
  EXPECT_TRUE(pty.screen().Contains(" Activity Window "));
  EXPECT_TRUE(
      pty.screen().Contains("Erasing Activity Log and renaming Temporary."));
  pty.SendKeys("q");

  ASSERT_TRUE(pty.WaitForText("Reading the old Activity Log [ACTIVITY.003]"));
  EXPECT_FALSE(pty.screen().Contains("Automatically continues"));
  EXPECT_FALSE(pty.screen().Contains("Program Halted!"));
  EXPECT_TRUE(pty.screen().Contains(" Activity Window "));

  const auto status = pty.WaitForExit(std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  // The closing screen, and below it the line of the log that failed,
  // which did not cross the display while it was up.
  const std::string line =
      "kestro: " + std::filesystem::canonical(scratch.path()).string() +
      ": Renaming ACTIVITY.$$$ to ACTIVITY.002: read-only log";
  const std::string rows = AllRows(pty);
  EXPECT_EQ(pty.screen().RowText(12), std::string(27, ' ') +
                                          "Thank you for using Kestro!" +
                                          std::string(26, ' '));
  EXPECT_NE(rows.find(line), std::string::npos) << rows;
  EXPECT_FALSE(pty.screen().Contains("Activity Window"));
  EXPECT_TRUE(pty.screen().cursor_visible());
  EXPECT_TRUE(SameModes(before, pty.Modes()));
  // The key that ended the countdown is left for the shell.
  EXPECT_EQ(pty.UnreadInput(), "q");
  EXPECT_NE(scratch.Read("ACTIVITY.001"), big);
  EXPECT_EQ(scratch.Read("ACTIVITY.002"), small);
  EXPECT_NE(scratch.Read("ACTIVITY.003"), big);
}

// Ctrl-C in a run over the board: the display goes, and the lines the run
// held back for after it (the failed log's) come first, then the line of
// the log it was at; during the failed log's countdown that log's own.
TEST(BoardPtyTest, CtrlCKeepsTheLinesHeldForAfterTheDisplay) {
  const std::string small = BoardLog(60, 1);
  const std::string big = BoardLog(340, 500);
  const struct {
    const char* label;
    bool countdown_ends;  // before Ctrl-C, by a key
    const char* interrupted_log;
    bool temp_left;  // the failed log's stop keeps its ACTIVITY.$$$
  } cases[] = {
      {"in the failed log's countdown", false, "ACTIVITY.001", true},
      {"in the next log's pass", true, "ACTIVITY.002", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", small);
    scratch.MakeReadOnly("ACTIVITY.001");
    scratch.Write("ACTIVITY.002", big);
    PtySession pty({KESTRO_SLOW_READS, "--all", "/D330"}, 80, 25,
                   {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
    const termios before = pty.ModesAtStart();
    ASSERT_TRUE(pty.WaitForText(" Automatically continues in 9 seconds "));
    if (c.countdown_ends) {
      pty.SendKeys("q");
      ASSERT_TRUE(
          pty.WaitForText("Writing the new Activity Log [ACTIVITY.002]"));
    }
    pty.SendKeys("\x03");
    const auto status = pty.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGINT);
    const std::string directory =
        "kestro: " + std::filesystem::canonical(scratch.path()).string();
    std::string lines =
        directory + ": Renaming ACTIVITY.$$$ to ACTIVITY.001: read-only log";
    lines.resize((lines.size() + 79) / 80 * 80, ' ');
    lines += directory + ": interrupted; " + c.interrupted_log + " unchanged";
    lines.resize(80 * 25, ' ');
    EXPECT_EQ(AllRows(pty), lines) << pty.screen().Text();
    EXPECT_TRUE(pty.screen().cursor_visible());
    EXPECT_TRUE(SameModes(before, pty.Modes()));
    EXPECT_EQ(scratch.Read("ACTIVITY.002"), big);
    EXPECT_EQ(scratch.Exists("ACTIVITY.$$$"), c.temp_left);
  }
}

}  // namespace
}  // namespace kestro

// The real program on a pseudo-terminal, read back through a terminal
// emulator: what a sysop sees while a run works, when it fails and when it
// ends, and the terminal's modes before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/board_log.h"
#include "support/compiled_terminfo.h"
#include "support/local_dates.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/terminal_modes.h"
#include "support/terminfo_source.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::PtySession;
using test_support::SameModes;
using test_support::ScratchDir;
using test_support::ScreenCell;
using test_support::VtermScreen;

const std::string kRule(79, '-');

using test_support::BoardLog;
using test_support::DateText;

// PC colour numbers as the terminal's palette numbers (ANSI order).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The screen as a person saw it at the first moment that `seen` held,
// found by replaying the run's output through a fresh emulator: a fast run
// may pass that moment between two looks at the live screen.
std::unique_ptr<VtermScreen> FirstScreenWhere(
    const std::string& output, int columns, int rows,
    const std::function<bool(const VtermScreen&)>& seen) {
  auto screen = std::make_unique<VtermScreen>(columns, rows);
  constexpr std::size_t kStep = 32;
  for (std::size_t at = 0; at < output.size(); at += kStep) {
    screen->Feed(std::string_view(output).substr(at, kStep));
    if (seen(*screen)) return screen;
  }
  return nullptr;
}

// The Activity Window whole over the background: its opening steps draw
// no title, a frame goes out top down, so its bottom right corner comes
// after the rest, and the notice is the background's last row shown.
bool ActivityWindowShown(const VtermScreen& screen) {
  return screen.Contains(" Activity Window ") &&
         screen.CellAt(72, 18).text != " " &&
         screen.Contains("(C) 2026 The Kestro developers");
}

// The text of `count` cells from `column` on, one glyph a cell.
std::string CellsOf(const VtermScreen& screen, int row, int column, int count) {
  return screen.CellsText(row, column, count);
}

// The cell's colours as a PC attribute byte (without blink).
int AttributeOf(const VtermScreen& screen, int column, int row) {
  const auto cell = screen.CellAt(column, row);
  const int fg = cell.foreground.value_or(7);
  const int bg = cell.background.value_or(0);
  const int pc_fg = (fg >= 8 ? 8 : 0) + kAnsi[fg & 7];
  return (kAnsi[bg & 7] << 4) | pc_fg;
}

class KestroPtyTest : public ::testing::Test {
 protected:
  std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> command = {KESTRO_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  static std::string Row(PtySession& pty, int row) {
    return pty.screen().RowText(row);
  }
  // Every row one after the other, so that a wrapped line reads whole.
  static std::string AllRows(PtySession& pty) {
    std::string text;
    for (int row = 1; row <= pty.screen().rows(); ++row) text += Row(pty, row);
    return text;
  }
  static std::string Padded(std::string text, int cells) {
    text.resize(static_cast<std::size_t>(cells), ' ');
    return text;
  }
  // The text of `count` cells from `column` on, one glyph a cell.
  static std::string Cells(PtySession& pty, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) {
      text += pty.screen().CellAt(c, row).text;
    }
    return text;
  }
  static int Attribute(PtySession& pty, int column, int row) {
    return AttributeOf(pty.screen(), column, row);
  }

  // Once the run has died of `signal_number`: nothing on the screen but
  // `lines`, each from the start of a row (wrapped to the width), the cursor
  // below them, and the terminal as it was found (`before`).
  static void ExpectDiedLeavingOnly(PtySession& pty, int signal_number,
                                    const std::vector<std::string>& lines,
                                    const termios& before) {
    const auto status = pty.WaitForExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), signal_number);
    std::string alone;
    int row_below = 1;
    for (const std::string& line : lines) {
      const int rows =
          std::max<int>(1, (static_cast<int>(line.size()) + 79) / 80);
      alone += Padded(line, rows * 80);
      row_below += rows;
    }
    EXPECT_EQ(AllRows(pty), Padded(alone, 80 * 25)) << pty.screen().Text();
    EXPECT_EQ(pty.screen().cursor_row(), row_below);
    EXPECT_EQ(pty.screen().cursor_column(), 1);
    EXPECT_TRUE(SameModes(before, pty.Modes()));
    EXPECT_TRUE(pty.screen().cursor_visible());
    EXPECT_TRUE(pty.screen().PenIsDefault());
  }

  ScratchDir scratch_;
};

TEST_F(KestroPtyTest, ShowsTheWindowsWhileItWorksAndThanksAtTheEnd) {
  const std::string log = BoardLog(400, 300);
  scratch_.Write("ACTIVITY.001", log);
  PtySession pty(Command({"/D30", "/L1"}), 80, 25,
                 {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  const termios before = pty.ModesAtStart();
  ASSERT_TRUE(pty.WaitForText(" Activity Window "));
  ASSERT_TRUE(pty.WaitForText("Reading the old Activity Log [ACTIVITY.001]"));
  EXPECT_EQ(Cells(pty, 2, 18, 47),
            "Kestro \u2022 Version 3.01 \u2022 Compile date (08/01/91)");
  EXPECT_EQ(Cells(pty, 24, 12, 58),
            "(C) 2026 The Kestro developers - open source, MIT License.");
  EXPECT_EQ(Cells(pty, 10, 32, 17), " Activity Window ");
  EXPECT_EQ(Attribute(pty, 40, 11), 0x2F);  // status line
  EXPECT_EQ(Attribute(pty, 9, 10), 0x21);   // activity frame
  EXPECT_EQ(Attribute(pty, 40, 3), 0x1A);   // background divider
  EXPECT_EQ(Attribute(pty, 73, 12), 0x08);  // shadow
  EXPECT_EQ(Cells(pty, 14, 14, 22), "     Activity Starts: ");
  EXPECT_FALSE(pty.screen().alternate_screen());
  EXPECT_FALSE(pty.screen().cursor_visible());
  const auto status = pty.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const std::string blank(80, ' ');
    if (row == 12) {
      EXPECT_EQ(Row(pty, row), std::string(27, ' ') +
                                   "Thank you for using Kestro!" +
                                   std::string(26, ' '));
    } else {
      EXPECT_EQ(Row(pty, row), blank);
    }
  }
  EXPECT_EQ(Attribute(pty, 28, 12), 0x0E);
  EXPECT_EQ(pty.screen().cursor_column(), 1);
  EXPECT_EQ(pty.screen().cursor_row(), 14);
  EXPECT_TRUE(pty.screen().cursor_visible());
  EXPECT_TRUE(SameModes(before, pty.Modes()));
  EXPECT_NE(scratch_.Read("ACTIVITY.001").size(), log.size());
}

// The terminal that most sysops have: the display is drawn without its last
// row, the background window's bottom frame line, and nothing scrolls.
TEST_F(KestroPtyTest, EightyByTwentyFourShowsTheDisplayWithoutItsLastRow) {
  const std::string log = BoardLog(400, 300);
  scratch_.Write("ACTIVITY.001", log);
  PtySession pty(Command({"/D30", "/L1"}), 80, 24,
                 {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  const auto status = pty.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(Row(pty, 12), std::string(27, ' ') + "Thank you for using Kestro!" +
                              std::string(26, ' '));
  EXPECT_EQ(pty.screen().cursor_row(), 14);
  EXPECT_EQ(pty.Output().find("running without the display"),
            std::string::npos);
  EXPECT_NE(scratch_.Read("ACTIVITY.001").size(), log.size());

  const auto shown =
      FirstScreenWhere(pty.Output(), 80, 24, ActivityWindowShown);
  ASSERT_NE(shown, nullptr) << "the Activity Window never came up";
  const VtermScreen& screen = *shown;
  EXPECT_EQ(screen.CellAt(1, 1).text, "\u2552");
  EXPECT_EQ(screen.CellAt(80, 1).text, "\u2555");
  EXPECT_EQ(CellsOf(screen, 2, 18, 47),
            "Kestro \u2022 Version 3.01 \u2022 Compile date (08/01/91)");
  EXPECT_EQ(CellsOf(screen, 10, 32, 17), " Activity Window ");
  // The notice is the last row shown, between the frame's sides.
  EXPECT_EQ(CellsOf(screen, 24, 12, 58),
            "(C) 2026 The Kestro developers - open source, MIT License.");
  EXPECT_EQ(screen.CellAt(1, 24).text, "\u2502");
  EXPECT_EQ(screen.CellAt(80, 24).text, "\u2502");
}

// Outside a UTF-8 locale the terminal gets seven bits: the lines from its
// alternate character set where terminfo declares one, plain ASCII where
// it does not, or where there is no entry at all (and then no colour).
TEST_F(KestroPtyTest, NonUtf8LocalesGetNoByteAbove127) {
  const std::string terminfo = (scratch_.path() / "terminfo").string();
  test_support::InstallEntry(
      terminfo, "plain8",
      test_support::CompiledEntry(test_support::Format::kLegacy, "plain8", 0,
                                  test_support::NumbersWithColours(8)));
  const struct {
    const char* name;
    std::vector<std::string> environment;
    bool alternate;
    bool colour;
  } cases[] = {
      {"LC_ALL=C, xterm", {"LC_ALL=C", "TERM=xterm-256color"}, true, true},
      {"LANG=en_US.ISO-8859-1, xterm",
       {"LC_ALL=", "LC_CTYPE=", "LANG=en_US.ISO-8859-1", "TERM=xterm"},
       true,
       true},
      {"LC_ALL=C, the Linux console", {"LC_ALL=C", "TERM=linux"}, true, true},
      {"LC_ALL=C, no acsc",
       {"LC_ALL=C", "TERM=plain8", "TERMINFO=" + terminfo},
       false,
       true},
      {"LC_ALL=C, no entry",
       {"LC_ALL=C", "TERM=kestro-no-such-terminal"},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BoardLog(400, 300));
    PtySession pty(Command({"/D30", "/L1"}), 80, 25, c.environment);
    const auto status = pty.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(Row(pty, 12).find("Thank you for using Kestro!") !=
                std::string::npos);
    const std::string& output = pty.Output();
    const auto high = std::find_if(output.begin(), output.end(), [](char b) {
      return static_cast<unsigned char>(b) > 0x7F;
    });
    EXPECT_EQ(high, output.end())
        << "byte "
        << (high == output.end() ? 0 : int{static_cast<unsigned char>(*high)})
        << " at " << (high - output.begin()) << " of " << output.size();
    EXPECT_EQ(output.find("\x1b(0") != std::string::npos ||
                  output.find('\x0e') != std::string::npos,
              c.alternate);
    const auto shown = FirstScreenWhere(output, 80, 25, ActivityWindowShown);
    ASSERT_NE(shown, nullptr) << "the Activity Window never came up";
    const VtermScreen& screen = *shown;
    // ╒═══ Activity Window ═══╕ and its divider ├───┤, as the terminal
    // shows them.
    if (c.alternate) {
      EXPECT_EQ(CellsOf(screen, 10, 9, 3), "\u250c\u2500\u2500");
      EXPECT_EQ(screen.CellAt(72, 10).text, "\u2510");
      EXPECT_EQ(CellsOf(screen, 12, 9, 2), "\u251c\u2500");
      EXPECT_EQ(screen.CellAt(1, 5).text, "\u2502");
    } else {
      EXPECT_EQ(CellsOf(screen, 10, 9, 3), "+==");
      EXPECT_EQ(screen.CellAt(72, 10).text, "+");
      EXPECT_EQ(CellsOf(screen, 12, 9, 2), "+-");
      EXPECT_EQ(screen.CellAt(1, 5).text, "|");
    }
    EXPECT_EQ(CellsOf(screen, 10, 32, 17), " Activity Window ");
    EXPECT_EQ(CellsOf(screen, 2, 18, 8),
              c.alternate ? "Kestro \u00b7" : "Kestro *");
    EXPECT_EQ(screen.CellAt(9, 10).foreground.has_value(), c.colour);
    // Whatever was left, the shell gets the ordinary set back.
    pty.screen().Feed("\x1b[1;1Hqx");
    EXPECT_EQ(Cells(pty, 1, 1, 2), "qx");
  }
}

// A terminal whose entry lies only in a directory of TERMINFO_DIRS, as
// distributions and users install extra entries, is drawn in its colours
// and, outside a UTF-8 locale, with its alternate character set.
TEST_F(KestroPtyTest, EntryFoundOnlyThroughTerminfoDirsGivesColourAndLines) {
  const std::filesystem::path dirs = scratch_.path() / "extra-terminfo";
  ASSERT_TRUE(test_support::CompileTerminfo(
      dirs,
      "kestro-extra|xterm under a name of its own,\n"
      "\tuse=xterm-256color,\n"))
      << "tic cannot compile an entry here";
  scratch_.Write("ACTIVITY.001", BoardLog(400, 300));
  PtySession pty(
      Command({"/D30", "/L1"}), 80, 25,
      {"TERM=kestro-extra", "TERMINFO_DIRS=/nowhere:" + dirs.string(),
       "TERMINFO=", "HOME=" + scratch_.path().string(), "LC_ALL=C"});
  const auto status = pty.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const auto shown =
      FirstScreenWhere(pty.Output(), 80, 25, ActivityWindowShown);
  ASSERT_NE(shown, nullptr) << "the Activity Window never came up";
  const VtermScreen& screen = *shown;
  EXPECT_EQ(AttributeOf(screen, 40, 11), 0x2F);  // status line
  EXPECT_EQ(AttributeOf(screen, 9, 10), 0x21);   // activity frame
  EXPECT_EQ(AttributeOf(screen, 40, 3), 0x1A);   // background divider
  EXPECT_EQ(CellsOf(screen, 10, 9, 3), "\u250c\u2500\u2500");
}

// A terminal may report any size up to 65535 x 65535; only the layout's
// 80 x 25 cells are drawn, so a run needs no more memory than on a small
// one (the limit below is far under what a cell of each would take).
TEST_F(KestroPtyTest, HugeTerminalRunsOnTheLayoutsCellsAlone) {
  for (const int size : {65535, 20000}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    const std::string log = BoardLog(400, 300);
    dir.Write("ACTIVITY.001", log);
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "";  // the sanitizer reserves its own space
#else
    const std::string limit = "ulimit -v 300000 && ";
#endif
    PtySession pty({"/bin/sh", "-c", limit + "exec " KESTRO_BINARY " /D30 /L1"},
                   size, size, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"},
                   std::pair{80, 25});
    const auto started = std::chrono::steady_clock::now();
    const auto status = pty.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << pty.screen().Text();
    EXPECT_TRUE(Row(pty, 12).find("Thank you for using Kestro!") !=
                std::string::npos);
    EXPECT_NE(dir.Read("ACTIVITY.001"), log);
    EXPECT_NE(FirstScreenWhere(pty.Output(), 80, 25, ActivityWindowShown),
              nullptr);
    std::printf("%dx%d: %.2f s\n", size, size,
                std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                              started)
                    .count());
  }
}

TEST_F(KestroPtyTest, ProgressCountersChangeWhileTheRunWorks) {
  scratch_.Write("ACTIVITY.001", BoardLog(400, 600));
  PtySession pty(Command({"/D390", "/L1"}));
  // A loaded machine may read many frames at once: each is looked at, so
  // that the writing status and the counters after it are seen however
  // briefly they stood.
  pty.WatchEveryFrame();
  ASSERT_TRUE(pty.WaitForText("Writing the new Activity Log [ACTIVITY.001]",
                              std::chrono::seconds(60)));
  // Lines read, column 60 of row 14, while the run is still writing.
  const std::string first = Cells(pty, 14, 60, 10);
  ASSERT_TRUE(pty.WaitUntil([&] { return Cells(pty, 14, 60, 10) != first; },
                            std::chrono::seconds(60)));
  ASSERT_TRUE(pty.WaitForExit(std::chrono::seconds(60)).has_value());
}

TEST_F(KestroPtyTest, ErrorWindowCountsDownOverTheFinalCountersAndAKeyEndsIt) {
  // A read-only log is trimmed completely, then cannot be replaced.
  const std::string log = BoardLog(60, 1);
  scratch_.Write("ACTIVITY.001", log);
  scratch_.MakeReadOnly("ACTIVITY.001");
  PtySession pty(Command({"/D30", "/L1"}), 80, 25,
                 {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  const termios before = pty.ModesAtStart();
  ASSERT_TRUE(pty.WaitForText(" Automatically continues in 9 seconds "));
  // The 63-character message widens the window to columns 8 to 72.
  EXPECT_EQ(Cells(pty, 6, 9, 63),
            "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!");
  EXPECT_EQ(pty.screen().CellAt(7, 5).text, "\u2552");
  EXPECT_EQ(pty.screen().CellAt(73, 7).text, "\u255b");
  EXPECT_EQ(Cells(pty, 7, 22, 38), " Automatically continues in 9 seconds ");
  EXPECT_EQ(Attribute(pty, 22, 7), 0x4E);
  EXPECT_EQ(Attribute(pty, 30, 6), 0x4F);
  // Behind it, the activity window holds the pass's final counters:
  // 60 sessions of three lines.
  EXPECT_EQ(Cells(pty, 14, 60, 3), "180");
  EXPECT_EQ(Cells(pty, 16, 60, 2), "90");
  const auto started = std::chrono::steady_clock::now();
  pty.SendKeys("q");
  const auto status = pty.WaitForExit(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(3));
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_EQ(pty.UnreadInput(), "q");
  EXPECT_TRUE(SameModes(before, pty.Modes()));
  EXPECT_TRUE(pty.screen().cursor_visible());
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log);
  // The windows are gone; the line that says why stays, at the top of the
  // cleared screen (wrapped to the width), with the cursor below it.
  const std::string line =
      "kestro: " + std::filesystem::canonical(scratch_.path()).string() +
      ": Renaming ACTIVITY.$$$ to ACTIVITY.001: read-only log";
  EXPECT_EQ(AllRows(pty), Padded(line, 80 * 25));
  EXPECT_EQ(pty.screen().cursor_row(),
            static_cast<int>(line.size() + 79) / 80 + 1);
  EXPECT_EQ(pty.screen().cursor_column(), 1);
}

// The directory is free while the error window counts down: a second run
// there trims to its end while the first is held (SIGSTOP) in its
// countdown.
TEST_F(KestroPtyTest, SecondRunTrimsWhileTheFirstCountsDown) {
  const std::string log = BoardLog(60, 1);
  scratch_.Write("ACTIVITY.001", log);
  scratch_.MakeReadOnly("ACTIVITY.001");
  scratch_.Write("ACTIVITY.002", log);
  PtySession pty(Command({"/D30", "/L1"}));
  ASSERT_TRUE(pty.WaitForText(" Automatically continues in "));
  pty.Signal(SIGSTOP);
  const auto stopped = pty.WaitForStatus();
  ASSERT_TRUE(stopped.has_value() && WIFSTOPPED(*stopped));
  test_support::BinaryProcess second(KESTRO_BINARY, {"/D30", "/L2"});
  // A bound for a run that would wait for the lock, not a measure of speed.
  ASSERT_TRUE(test_support::WaitUntil([&] { return second.Ended(); },
                                      std::chrono::seconds(60)));
  EXPECT_EQ(second.Wait().exit_code, 0);
  EXPECT_NE(scratch_.Read("ACTIVITY.002"), log);
  EXPECT_TRUE(pty.screen().Contains(" Automatically continues in "));
  pty.Signal(SIGCONT);
  pty.SendKeys("q");
  const auto status = pty.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
}

TEST_F(KestroPtyTest, CountdownGoesDownSecondBySecondAndEndsByItself) {
  PtySession pty(Command({"/D30", "/L5"}));
  for (const char* count : {"9", "8", "7", "6", "5", "4", "3", "2"}) {
    ASSERT_TRUE(pty.WaitForText(std::string(" Automatically continues in ") +
                                count + " seconds "))
        << count;
  }
  const auto status = pty.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(scratch_.Read("kestro.err").find("ACTIVITY.005 not found"),
            std::string::npos);
}

// Too small a terminal, or a dumb one, gets the run that cron gets: the
// trim without the display, and one line saying why.
TEST_F(KestroPtyTest, SmallOrDumbTerminalTrimsWithoutTheDisplay) {
  const struct {
    int columns;
    int rows;
    std::string term;
    std::string why;
  } cases[] = {
      {60, 20, "xterm-256color", "terminal is 60x20, smaller than 80x24"},
      {79, 25, "xterm-256color", "terminal is 79x25, smaller than 80x24"},
      {80, 23, "xterm-256color", "terminal is 80x23, smaller than 80x24"},
      {80, 25, "dumb", "TERM is dumb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BoardLog(60, 1));
    PtySession pty(Command({"/D30", "/L1"}), c.columns, c.rows,
                   {"TERM=" + c.term});
    const termios before = pty.ModesAtStart();
    const auto status = pty.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The line wraps on a narrow terminal; nothing else is shown.
    EXPECT_EQ(AllRows(pty),
              Padded("kestro: " + c.why + ": running without the display",
                     c.columns * c.rows));
    EXPECT_TRUE(SameModes(before, pty.Modes()));
    EXPECT_TRUE(pty.screen().PenIsDefault());
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
    const std::string last_30_days = BoardLog(30, 1);
    EXPECT_EQ(dir.Read("ACTIVITY.001"),
              "Activity log trimmed by Kestro v3.01 on " + DateText(0) +
                  "\r\n" + kRule + "\r\n" +
                  last_30_days.substr(last_30_days.find("\r\n") + 2));
  }
}

// What the options print comes as plain lines at the cursor: the dry run's
// report without the display, the summary line below the closing screen.
TEST_F(KestroPtyTest, DryRunReportAndVerboseLineOnATerminal) {
  const struct {
    const char* option;
    int first_row;  // where "Log: ACTIVITY.001" begins
    bool trims;
  } cases[] = {{"-n", 1, false}, {"-v", 14, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ScratchDir dir;
    const std::string log = BoardLog(60, 1);
    dir.Write("ACTIVITY.001", log);
    PtySession pty(Command({c.option, "/D30", "/L1"}), 80, 25,
                   {"TERM=xterm-256color"});
    const termios before = pty.ModesAtStart();
    const auto status = pty.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(Row(pty, c.first_row).starts_with("Log: ACTIVITY.001"))
        << pty.screen().Text();
    EXPECT_EQ(
        Row(pty, 12).find("Thank you for using Kestro!") != std::string::npos,
        c.trims);
    EXPECT_TRUE(AllRows(pty).find("Unreadable session dates: 0") !=
                std::string::npos);
    EXPECT_TRUE(SameModes(before, pty.Modes()));
    EXPECT_TRUE(pty.screen().PenIsDefault());
    EXPECT_EQ(dir.Read("ACTIVITY.001") == log, !c.trims);
  }
}

TEST_F(KestroPtyTest, MonochromeWhenNoColorIsSet) {
  scratch_.Write("ACTIVITY.001", BoardLog(400, 300));
  PtySession pty(Command({"/D30", "/L1"}), 80, 25,
                 {"NO_COLOR=1", "TERM=xterm-256color"});
  // The reading status stands for a few milliseconds only: its frame is
  // looked at even where the next one came in the same read.
  pty.WatchEveryFrame();
  ASSERT_TRUE(pty.WaitForText("Reading the old Activity Log"));
  // Black on light grey is shown in reverse video, 0x07 plainly.
  EXPECT_TRUE(pty.screen().CellAt(40, 11).reverse);  // status line
  EXPECT_TRUE(pty.screen().CellAt(9, 10).reverse);   // activity frame
  EXPECT_FALSE(pty.screen().CellAt(40, 2).reverse);  // header line
  EXPECT_FALSE(pty.screen().CellAt(40, 2).foreground.has_value());
  ASSERT_TRUE(pty.WaitForExit(std::chrono::seconds(60)).has_value());
}

// The rendition parameters of every SGR sequence ("\x1b[0;7;1m" gives
// "0", "7", "1") in the bytes sent to the terminal.
std::vector<std::string> SgrParameters(std::string_view output) {
  std::vector<std::string> parameters;
  for (std::size_t at = output.find("\x1b["); at != std::string_view::npos;
       at = output.find("\x1b[", at + 2)) {
    const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || output[end] != 'm') continue;
    std::string_view list = output.substr(at + 2, end - at - 2);
    for (std::size_t next = 0; next <= list.size();) {
      const std::size_t semicolon = std::min(list.find(';', next), list.size());
      parameters.emplace_back(list.substr(next, semicolon - next));
      next = semicolon + 1;
    }
  }
  return parameters;
}

// Without colour nothing blinks, not even the titles, labels, figures,
// countdown and thank-you line that a colour display shows steadily
// either: they stand out in bold reverse video.
TEST_F(KestroPtyTest, MonochromeRunsSendNoBlink) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"NO_COLOR", {"NO_COLOR=1", "TERM=xterm-256color"}},
      {"vt100", {"TERM=vt100"}},
      {"unknown TERM", {"TERM=kestro-no-such-terminal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    environment.emplace_back("LC_ALL=C.UTF-8");
    // A completed run, and one whose read-only log ends in the error
    // window's countdown, which a key cuts short.
    ScratchDir completed;
    completed.Write("ACTIVITY.001", BoardLog(400, 300));
    PtySession done(Command({"/D30", "/L1"}), 80, 25, environment);
    ASSERT_TRUE(done.WaitForExit(std::chrono::seconds(60)).has_value());
    const ScreenCell thanks = done.screen().CellAt(30, 12);
    EXPECT_TRUE(thanks.bold && thanks.reverse && !thanks.blink);
    ScratchDir failing;
    failing.Write("ACTIVITY.001", BoardLog(60, 1));
    failing.MakeReadOnly("ACTIVITY.001");
    PtySession stopped(Command({"/D30", "/L1"}), 80, 25, environment);
    ASSERT_TRUE(stopped.WaitForText(" Automatically continues in 9 seconds "));
    const ScreenCell countdown = stopped.screen().CellAt(30, 7);
    EXPECT_TRUE(countdown.bold && countdown.reverse && !countdown.blink);
    stopped.SendKeys("q");
    ASSERT_TRUE(stopped.WaitForExit(std::chrono::seconds(5)).has_value());
    for (const PtySession* pty : {&done, &stopped}) {
      const std::vector<std::string> parameters = SgrParameters(pty->Output());
      EXPECT_NE(std::find(parameters.begin(), parameters.end(), "7"),
                parameters.end());
      EXPECT_EQ(std::count(parameters.begin(), parameters.end(), "5"), 0);
    }
    const auto shown =
        FirstScreenWhere(done.Output(), 80, 25, ActivityWindowShown);
    ASSERT_NE(shown, nullptr) << "the Activity Window never came up";
    const ScreenCell title = shown->CellAt(33, 10);  // " Activity Window "
    EXPECT_EQ(title.text, "A");
    EXPECT_TRUE(title.bold && title.reverse && !title.blink);
  }
}

// A signal that ends the run, as a terminal's user sends it (a key, which
// signals the whole job) or another program does (to the job's process
// group). SIGQUIT is not an interrupt: it says nothing of the log.
struct EndingSignalCase {
  const char* label;
  int signal_number;
  const char* key;  // null: sent with kill to the job's process group
  bool says_unchanged;
};

constexpr EndingSignalCase kEndingSignals[] = {
    {"Ctrl-C", SIGINT, "\x03", true},
    {"SIGTERM to the job", SIGTERM, nullptr, true},
    {"Ctrl-\\", SIGQUIT, "\x1c", false},
};

void SendEndingSignal(PtySession& pty, const EndingSignalCase& ending) {
  if (ending.key != nullptr) {
    pty.SendKeys(ending.key);
  } else {
    kill(-pty.pid(), ending.signal_number);
  }
}

std::string InterruptedLine(const std::filesystem::path& directory) {
  return "kestro: " + std::filesystem::canonical(directory).string() +
         ": interrupted; ACTIVITY.001 unchanged";
}

// An ending signal in the middle of the pass: the display is taken off the
// screen before the line, so that the line stands alone at the top of a
// row and the shell's prompt comes below everything; the partial new log
// is removed, the terminal is as it was found, and the program dies of the
// signal. The reads are slowed so that the pass is surely still running.
TEST_F(KestroPtyTest, EndingSignalInThePassLeavesItsLineAloneOnACleanScreen) {
  static const std::string log = BoardLog(340, 500);
  for (const EndingSignalCase& ending : kEndingSignals) {
    SCOPED_TRACE(ending.label);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", log);
    PtySession pty({KESTRO_SLOW_READS, "/D330", "/L1"});
    const termios before = pty.ModesAtStart();
    ASSERT_TRUE(pty.WaitForText("Writing the new Activity Log"));
    SendEndingSignal(pty, ending);
    std::vector<std::string> lines;
    if (ending.says_unchanged) lines.push_back(InterruptedLine(dir.path()));
    ExpectDiedLeavingOnly(pty, ending.signal_number, lines, before);
    EXPECT_TRUE(dir.Read("ACTIVITY.001") == log);
    EXPECT_EQ(dir.Exists("ACTIVITY.$$$"), !ending.says_unchanged);
  }
}

// An undo shows itself as a trim does, its status line saying that it
// restores, while it copies the log's lines (the reads slowed so that it
// surely still does); Ctrl-C then leaves the trimmed log and its archive
// as they were, ACTIVITY.$$$ removed, and the line alone on a clean screen.
TEST_F(KestroPtyTest, RestoreShowsItselfWhileItWorksAndCtrlCUndoesNothing) {
  ScratchDir dir;
  dir.Write("ACTIVITY.001", BoardLog(340, 500));
  ASSERT_EQ(
      test_support::RunBinary(KESTRO_BINARY, {"--archive", "/D330", "/L1"})
          .exit_code,
      0);
  const std::string trimmed = dir.Read("ACTIVITY.001");
  std::string archive_name;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".gz")) archive_name = name;
  }
  ASSERT_FALSE(archive_name.empty());
  const std::string archive = dir.Read(archive_name);
  PtySession pty({KESTRO_SLOW_READS, "--restore", "/L1"});
  const termios before = pty.ModesAtStart();
  ASSERT_TRUE(pty.WaitForText("Restoring the old Activity Log [ACTIVITY.001]"));
  EXPECT_EQ(Cells(pty, 10, 32, 17), " Activity Window ");
  EXPECT_EQ(Cells(pty, 14, 14, 22), "     Activity Starts: ");
  // The run's first archived session, where a trim shows its first one.
  ASSERT_TRUE(pty.WaitForText(DateText(339)));
  EXPECT_EQ(Cells(pty, 14, 36, 8), DateText(339));
  pty.SendKeys("\x03");
  ExpectDiedLeavingOnly(pty, SIGINT, {InterruptedLine(dir.path())}, before);
  EXPECT_TRUE(dir.Read("ACTIVITY.001") == trimmed);
  EXPECT_TRUE(dir.Read(archive_name) == archive);
  EXPECT_FALSE(dir.Exists("ACTIVITY.$$$"));
}

// An ending signal while the error window counts down: the windows come
// down as at the end of the countdown, the stop's own line and then the
// interrupted line stand alone below, and the terminal is as it was found.
// The stop kept both files, as it says; the record is in kestro.err.
TEST_F(KestroPtyTest, EndingSignalInTheCountdownKeepsTheStopsLine) {
  const std::string log = BoardLog(60, 1);
  for (const EndingSignalCase& ending : kEndingSignals) {
    SCOPED_TRACE(ending.label);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", log);
    dir.MakeReadOnly("ACTIVITY.001");
    PtySession pty(Command({"/D30", "/L1"}), 80, 25,
                   {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
    const termios before = pty.ModesAtStart();
    ASSERT_TRUE(pty.WaitForText(" Automatically continues in 8 seconds "));
    SendEndingSignal(pty, ending);
    std::vector<std::string> lines = {
        "kestro: " + std::filesystem::canonical(dir.path()).string() +
        ": Renaming ACTIVITY.$$$ to ACTIVITY.001: read-only log"};
    if (ending.says_unchanged) lines.push_back(InterruptedLine(dir.path()));
    ExpectDiedLeavingOnly(pty, ending.signal_number, lines, before);
    EXPECT_EQ(dir.Read("ACTIVITY.001"), log);
    EXPECT_TRUE(dir.Exists("ACTIVITY.$$$"));
    EXPECT_NE(dir.Read("kestro.err")
                  .find("ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001."),
              std::string::npos);
  }
}

TEST_F(KestroPtyTest, UsageScreenIsCyanOnATerminalAndPlainWithNoColor) {
  struct UsageCase {
    std::vector<std::string> environment;
    bool coloured;
  };
  const UsageCase cases[] = {{{"TERM=xterm-256color"}, true},
                             {{"TERM=xterm-256color", "NO_COLOR=1"}, false}};
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.coloured ? "colour" : "NO_COLOR");
    PtySession pty(Command({"/D7"}), 80, 25, c.environment);
    const auto status = pty.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    int title_row = 0;
    int error_row = 0;
    for (int row = 1; row <= 25; ++row) {
      if (Row(pty, row).rfind("Kestro 3.01 ", 0) == 0) title_row = row;
      if (Row(pty, row).rfind("Command line error - Both", 0) == 0) {
        error_row = row;
      }
    }
    ASSERT_NE(title_row, 0);
    ASSERT_EQ(error_row, title_row + 3);
    const auto title = pty.screen().CellAt(1, title_row);
    const auto error = pty.screen().CellAt(1, error_row);
    if (c.coloured) {
      EXPECT_EQ(title.foreground, 6);   // cyan
      EXPECT_EQ(error.foreground, 14);  // light cyan
    } else {
      EXPECT_FALSE(title.foreground.has_value());
      EXPECT_FALSE(error.foreground.has_value());
    }
    EXPECT_TRUE(pty.screen().PenIsDefault());
  }
}

}  // namespace
}  // namespace kestro

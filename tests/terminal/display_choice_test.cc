/*
 * A table of terminal situations goes through ChooseDisplay, checking both the choice and the
 * reason given with it; TerminalSizeOf is then tried on a real pseudo-terminal and on a pipe. The
 * choice takes plain values, so its cases need no device.
 */
#include "terminal/display_choice.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kestro {
namespace {

// The limits are inclusive: 80x24 passes, while 79x25 and 80x23 each miss by one. An unknown size
// is no obstacle, and a dumb terminal is named as the reason even when it is also too small.
TEST(ChooseDisplayTest, FullScreenOnlyOnATerminalThatTheWindowsFit) {
  const std::optional<std::string> xterm = "xterm-256color";
  const struct {
    const char* what;
    bool is_terminal;
    std::optional<TerminalSize> size;
    std::optional<std::string> term;
    bool full_screen;
    std::string why_not;
  } cases[] = {
      {"no terminal, as under cron", false, TerminalSize{80, 25}, xterm, false,
       ""},
      {"80 x 25", true, TerminalSize{80, 25}, xterm, true, ""},
      {"larger", true, TerminalSize{200, 60}, xterm, true, ""},
      {"a size it does not tell", true, std::nullopt, xterm, true, ""},
      {"no TERM: monochrome, but drawn", true, TerminalSize{80, 25},
       std::nullopt, true, ""},
      {"narrow", true, TerminalSize{79, 25}, xterm, false,
       "terminal is 79x25, smaller than 80x24"},
      {"80 x 24: the last row is left off", true, TerminalSize{80, 24}, xterm,
       true, ""},
      {"short", true, TerminalSize{80, 23}, xterm, false,
       "terminal is 80x23, smaller than 80x24"},
      {"a phone", true, TerminalSize{40, 60}, xterm, false,
       "terminal is 40x60, smaller than 80x24"},
      {"dumb", true, TerminalSize{80, 25}, "dumb", false, "TERM is dumb"},
      {"dumb and small", true, TerminalSize{60, 20}, "dumb", false,
       "TERM is dumb"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the expectations below share their lines between all
    // rows.
    SCOPED_TRACE(c.what);
    const DisplayChoice choice = ChooseDisplay(c.is_terminal, c.size, c.term);
    EXPECT_EQ(choice.full_screen, c.full_screen);
    EXPECT_EQ(choice.why_not, c.why_not);
  }
}

TEST(TerminalSizeOfTest, ReadsAPseudoTerminalsSizeAndNothingFromAPipe) {
  int controller = -1;
  int terminal = -1;
  // winsize puts rows first: 24 rows, 70 columns. The two differ, so swapped fields would show.
  winsize size{24, 70, 0, 0};
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, &size), 0);
  const std::optional<TerminalSize> read = TerminalSizeOf(terminal);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->columns, 70);
  EXPECT_EQ(read->rows, 24);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // A pipe has no window size to report.
  EXPECT_FALSE(TerminalSizeOf(pipe_ends[1]).has_value());
  for (const int fd : {controller, terminal, pipe_ends[0], pipe_ends[1]}) {
    close(fd);
  }
}

}  // namespace
}  // namespace kestro

/*
 * Runs a probe program on a pseudo-terminal and checks that the terminal is put back when the
 * program quits, is stopped or dies of a signal. A test waits for READY, sends keys or signals,
 * then reads the wait status and looks at the modes, cursor and pen. The probe is a separate
 * process, so its effects have to be waited for before they are checked.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

#include "support/pty_session.h"
#include "support/terminal_modes.h"

namespace kestro {
namespace {

using test_support::DisplayModes;
using test_support::PtySession;
using test_support::SameModes;

// The probe holds a terminal session and a display; see terminal_probe.cc.
class TerminalSessionPtyTest : public ::testing::Test {
 protected:
  // The changed modes and hidden cursor are checked first; otherwise ExpectTerminalAsFound could
  // pass for a probe that had never touched the terminal.
  void StartProbe() {
    ASSERT_TRUE(probe_.WaitForText("READY")) << probe_.screen().Text();
    ASSERT_TRUE(DisplayModes(probe_.Modes()));
    ASSERT_FALSE(probe_.screen().cursor_visible());
  }
  void ExpectTerminalAsFound() {
    EXPECT_TRUE(SameModes(probe_.Modes(), probe_.ModesAtStart()));
    EXPECT_TRUE(probe_.screen().cursor_visible());
    EXPECT_TRUE(probe_.screen().PenIsDefault());
  }

  PtySession probe_{{KESTRO_TERMINAL_PROBE}};
};

TEST_F(TerminalSessionPtyTest, KeysArriveAtOnceUnechoedAndTheEndRestores) {
  StartProbe();
  probe_.SendKeys("a");
  EXPECT_TRUE(probe_.WaitForText("KEY 61")) << probe_.screen().Text();
  // This holds as long as the probe's own text has no lower-case a; it reports the key by its
  // hexadecimal code, 61.
  EXPECT_EQ(probe_.screen().Text().find('a'), std::string::npos)
      << "the key was echoed";

  // Both keys go out together: q ends the probe, and z must still be in the terminal's input
  // afterwards, so the restore may not discard pending input.
  probe_.SendKeys("qz");
  const std::optional<int> status = probe_.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  ExpectTerminalAsFound();
  EXPECT_TRUE(probe_.screen().Contains("READY")) << "the last screen stays";
  EXPECT_EQ(probe_.UnreadInput(), "z") << "typed-ahead keys are for the shell";
}

// One way to end the probe. With a key, the terminal itself has to turn the byte into the signal,
// which shows that the display modes leave signal keys working.
struct EndingSignal {
  int signal_number;
  const char* key;  // empty: sent by another process
};

// Real-time signals have no abbreviation, so sigabbrev_np returns null and the number is used:
// SIGINT gives INT, and signal 34 gives RT34.
std::string SignalName(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return name != nullptr ? name : "RT" + std::to_string(signal_number);
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of EndingSignal;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const EndingSignal& ending, std::ostream* out) {
  *out << SignalName(ending.signal_number);
}

class EndingSignalTest : public TerminalSessionPtyTest,
                         public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignalTest, RestoresTheTerminalAndDiesOfTheSignal) {
  const EndingSignal& ending = GetParam();
  StartProbe();
  if (*ending.key != '\0') {
    probe_.SendKeys(ending.key);
  } else {
    probe_.Signal(ending.signal_number);
  }
  const std::optional<int> status = probe_.WaitForExit();
  ASSERT_TRUE(status);
  // The parent must see a death by signal, not an exit with some code, so that a shell can tell
  // that the program was interrupted.
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), ending.signal_number);
  ExpectTerminalAsFound();
  // The display is taken off the screen, so that the shell's prompt does not
  // land inside it.
  EXPECT_FALSE(probe_.screen().Contains("READY")) << probe_.screen().Text();
  EXPECT_EQ(probe_.screen().cursor_row(), 1);
  EXPECT_EQ(probe_.screen().cursor_column(), 1);
}

// The default action of each of these signals ends the process, so each needs the terminal
// restored first.
INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalTest,
    ::testing::Values(EndingSignal{SIGINT, "\x03"},
                      EndingSignal{SIGQUIT, "\x1c"}, EndingSignal{SIGTERM, ""},
                      EndingSignal{SIGHUP, ""}, EndingSignal{SIGUSR1, ""},
                      EndingSignal{SIGUSR2, ""}, EndingSignal{SIGPIPE, ""},
                      EndingSignal{SIGALRM, ""}, EndingSignal{SIGPROF, ""},
                      EndingSignal{SIGRTMIN, ""}),
    [](const ::testing::TestParamInfo<EndingSignal>& param_info) {
      // Test names must be unique and made of letters and digits, as in INTFromKey or
      // TERMFromKill.
      return SignalName(param_info.param.signal_number) +
             (*param_info.param.key != '\0' ? "FromKey" : "FromKill");
    });

TEST_F(TerminalSessionPtyTest, StopRestoresAndContinueRedraws) {
  StartProbe();
  probe_.SendKeys("\x1a");  // Ctrl-Z
  // A stop is not an exit, so the next change of status is awaited here.
  const std::optional<int> stopped = probe_.WaitForStatus();
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(WIFSTOPPED(*stopped)) << "status " << *stopped;
  EXPECT_EQ(WSTOPSIG(*stopped), SIGTSTP);
  ExpectTerminalAsFound();

  // The shell's own output covers the screen while the job is stopped.
  probe_.screen().Reset();
  probe_.Signal(SIGCONT);
  // The reset wiped the old READY, so finding it again proves that the probe redrew.
  EXPECT_TRUE(probe_.WaitForText("READY")) << probe_.screen().Text();
  // The modes are polled because the text alone does not show that they are already set.
  EXPECT_TRUE(probe_.WaitUntil([&] { return DisplayModes(probe_.Modes()); }));
  EXPECT_FALSE(probe_.screen().cursor_visible());

  // Quitting after a stop makes the probe restore the terminal a second time.
  probe_.SendKeys("q");
  const std::optional<int> status = probe_.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  ExpectTerminalAsFound();
}

TEST_F(TerminalSessionPtyTest, AResizeRedrawsAtTheNewSize) {
  StartProbe();
  ASSERT_TRUE(probe_.WaitForText("SIZE 80x25"));
  // The text goes straight into the emulated screen without the probe knowing, so it goes away
  // only if the redraw clears what the probe did not write.
  probe_.screen().Feed("\x1b[20;20Hstray");
  probe_.Resize(100, 30);
  EXPECT_TRUE(probe_.WaitForText("SIZE 100x30")) << probe_.screen().Text();
  EXPECT_FALSE(probe_.screen().Contains("stray")) << "the screen was cleared";
  EXPECT_TRUE(probe_.screen().Contains("READY"));
}

}  // namespace
}  // namespace kestro

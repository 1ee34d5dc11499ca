/*
 * Checks that a terminal session takes over modes and signal handlers in Enter() and puts them
 * back in Leave() or its destructor. A pseudo-terminal lets the tests see the modes, the bytes
 * sent and the input still unread. Handlers belong to the whole process, so the fixture sets them
 * back to the default after each test. Signals reach the tests as redraw requests in the shared
 * events object, and taking a request clears it.
 */
#include "terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "support/pty_pair.h"
#include "support/terminal_modes.h"
#include "terminal/terminal_events.h"

namespace kestro {
namespace {

using test_support::DisplayModes;
using test_support::PtyPair;
using test_support::SameModes;

// Sent on leaving: the first sequence resets the rendition, the second shows the cursor.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";

void SomeoneElsesHandler(int) {}
void AnotherHandler(int) {}

using Disposition = void (*)(int);

Disposition CurrentHandler(int signal_number) {
  // With a null new action sigaction() only reports, so asking does not disturb the handler.
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

void SetHandler(int signal_number, Disposition handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

class TerminalSessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
      SetHandler(signal_number, SIG_DFL);
    }
  }

  // Fixture members outlive the sessions, which are locals of the test bodies and may still write
  // to the terminal when destroyed.
  PtyPair pty_{80, 25};
  TerminalEvents events_;
};

TEST_F(TerminalSessionTest, LeavesTheTerminalAsItFoundItWithTypedKeysKept) {
  const termios found = pty_.Modes();
  TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  ASSERT_TRUE(session.Enter());
  EXPECT_TRUE(DisplayModes(pty_.Modes()));
  EXPECT_EQ(pty_.Output(), "") << "entering draws nothing";

  pty_.Type("k");  // the key that ends a countdown, say
  // Without this the key might arrive only after Leave() and so survive even a flush.
  ASSERT_TRUE(pty_.InputArrived());
  session.Leave();
  EXPECT_TRUE(SameModes(pty_.Modes(), found));
  EXPECT_EQ(pty_.Output(), kRestoreBytes);
  EXPECT_EQ(pty_.UnreadInput(), "k") << "input must not be flushed";
}

TEST_F(TerminalSessionTest, LeavesTheAlternateCharacterSetFirst) {
  TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_,
                          "\x1b(B");
  ASSERT_TRUE(session.Enter());
  session.Leave();
  EXPECT_EQ(pty_.Output(), std::string("\x1b(B") + kRestoreBytes);
}

TEST_F(TerminalSessionTest, TheDestructorLeavesToo) {
  const termios found = pty_.Modes();
  {
    TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_);
    ASSERT_TRUE(session.Enter());
  }
  EXPECT_TRUE(SameModes(pty_.Modes(), found));
  EXPECT_EQ(pty_.Output(), kRestoreBytes);
  EXPECT_EQ(CurrentHandler(SIGINT), SIG_DFL);
}

TEST_F(TerminalSessionTest, OnlyOneSessionHoldsTheTerminal) {
  TerminalSession first(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  TerminalSession second(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  ASSERT_TRUE(first.Enter());
  EXPECT_FALSE(second.Enter());
  first.Leave();
  // The refused Enter() must not spoil the object: it can enter once the first session has left.
  EXPECT_TRUE(second.Enter());
}

TEST_F(TerminalSessionTest, PutsBackOnlyHandlersThatAreStillItsOwn) {
  SetHandler(SIGINT, SomeoneElsesHandler);
  TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  ASSERT_TRUE(session.Enter());
  EXPECT_NE(CurrentHandler(SIGINT), SomeoneElsesHandler);
  EXPECT_NE(CurrentHandler(SIGTERM), SIG_DFL);
  // On leaving, the session finds a handler here that it did not install. Putting back the default
  // it saw at the start would undo the later choice.
  SetHandler(SIGTERM, AnotherHandler);  // set by someone after the session
  session.Leave();
  EXPECT_EQ(CurrentHandler(SIGINT), SomeoneElsesHandler);
  EXPECT_EQ(CurrentHandler(SIGTERM), AnotherHandler);
  EXPECT_EQ(CurrentHandler(SIGHUP), SIG_DFL);
  EXPECT_EQ(CurrentHandler(SIGWINCH), SIG_DFL);
}

TEST_F(TerminalSessionTest, SignalsTheProgramWasToldToIgnoreStayIgnored) {
  // As under nohup, or for a job started in the background.
  SetHandler(SIGHUP, SIG_IGN);
  SetHandler(SIGINT, SIG_IGN);
  TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  ASSERT_TRUE(session.Enter());
  EXPECT_EQ(CurrentHandler(SIGHUP), SIG_IGN);
  EXPECT_EQ(CurrentHandler(SIGINT), SIG_IGN);
  // Ignoring is judged signal by signal, so SIGTERM is still taken.
  EXPECT_NE(CurrentHandler(SIGTERM), SIG_DFL);
  session.Leave();
  EXPECT_EQ(CurrentHandler(SIGHUP), SIG_IGN);
  EXPECT_EQ(CurrentHandler(SIGINT), SIG_IGN);
}

TEST_F(TerminalSessionTest, ResizeAndContinueAskForANewScreen) {
  TerminalSession session(pty_.terminal_fd(), pty_.terminal_fd(), events_);
  ASSERT_TRUE(session.Enter());
  EXPECT_FALSE(events_.TakeRedrawRequest());
  // raise() returns only after the handler has run, so the request can be checked at once.
  raise(SIGWINCH);
  EXPECT_TRUE(events_.TakeRedrawRequest());
  EXPECT_FALSE(events_.TakeRedrawRequest());

  // A shell puts its own modes back while a job is stopped; continuing
  // takes the display's modes again.
  termios shell_modes = pty_.Modes();
  shell_modes.c_lflag |= ICANON | ECHO;
  tcsetattr(pty_.terminal_fd(), TCSANOW, &shell_modes);
  // The process was never stopped, but a SIGCONT handler runs all the same, which lets the test do
  // without job control.
  raise(SIGCONT);
  EXPECT_TRUE(DisplayModes(pty_.Modes()));
  EXPECT_TRUE(events_.TakeRedrawRequest());
}

TEST_F(TerminalSessionTest, WithoutATerminalOnlyTheHandlersComeAndGo) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    TerminalSession session(fds[0], fds[1], events_);
    ASSERT_TRUE(session.Enter());
    raise(SIGWINCH);
    EXPECT_TRUE(events_.TakeRedrawRequest());
  }
  close(fds[1]);
  char byte;
  // The session ended with the block above, so anything it sent on leaving would be read here
  // before the end of the pipe.
  EXPECT_EQ(read(fds[0], &byte, 1), 0) << "no escape sequence to a pipe";
  close(fds[0]);
  EXPECT_EQ(CurrentHandler(SIGWINCH), SIG_DFL);
}

}  // namespace
}  // namespace kestro

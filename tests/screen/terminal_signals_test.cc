/*
 * Checks that a TerminalSignalBlock holds back the terminal signals for its scope and then
 * restores the thread's earlier mask, also when nested. Both tests change process or thread state
 * and put it back at the end.
 */
#include "screen/terminal_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace kestro {
namespace {

// The type a handler may portably write while the interrupted code reads it.
volatile sig_atomic_t handled_count = 0;
void CountSignal(int) { handled_count = handled_count + 1; }

// True for a signal that was raised while blocked and is not yet delivered.
bool Pending(int signal_number) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal_number) == 1;
}

TEST(BlockTerminalSignalsTest, SignalsWaitUntilTheBlockEnds) {
  for (int signal_number : kTerminalSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    struct sigaction counting {
    }, previous{};
    counting.sa_handler = CountSignal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(signal_number, &counting, &previous), 0);
    handled_count = 0;
    {
      const TerminalSignalBlock block = BlockTerminalSignals();
      raise(signal_number);
      EXPECT_EQ(handled_count, 0);
      EXPECT_TRUE(Pending(signal_number));
    }
    // Unblocking delivers a pending signal before the mask call returns, so no wait is needed.
    EXPECT_EQ(handled_count, 1);
    EXPECT_FALSE(Pending(signal_number));
    sigaction(signal_number, &previous, nullptr);
  }
}

TEST(BlockTerminalSignalsTest, PutsBackTheMaskItFound) {
  sigset_t before, after, usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocked beforehand, so that restoring the mask differs from merely clearing it.
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  {
    const TerminalSignalBlock outer = BlockTerminalSignals();
    { const TerminalSignalBlock inner = BlockTerminalSignals(); }
    sigset_t during;
    // With a null set the call only reads the mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &during);
    EXPECT_TRUE(sigismember(&during, SIGINT)) << "the outer block still holds";
  }
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_TRUE(sigismember(&after, SIGUSR1));
  for (int signal_number : kTerminalSignals) {
    EXPECT_FALSE(sigismember(&after, signal_number)) << signal_number;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace kestro

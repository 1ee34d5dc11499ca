#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "files/syscalls.h"

namespace kestro {
namespace {

volatile sig_atomic_t handled_count = 0;
void CountSignal(int) { handled_count = handled_count + 1; }

bool Pending(int signal_number) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal_number) == 1;
}

bool Blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// A signal sent from the terminal, another process or the kernel (a broken
// pipe, a timer) waits until the step that must not be split is done.
TEST(SignalHoldTest, SignalsWaitUntilTheHoldEnds) {
  PosixSyscalls syscalls;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGUSR1,
                            SIGUSR2, SIGPIPE, SIGALRM, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal_number));
    struct sigaction counting {
    }, previous{};
    counting.sa_handler = CountSignal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(signal_number, &counting, &previous), 0);
    handled_count = 0;
    {
      const SignalHold hold(syscalls);
      raise(signal_number);
      EXPECT_EQ(handled_count, 0);
      EXPECT_TRUE(Pending(signal_number));
    }
    EXPECT_EQ(handled_count, 1);
    EXPECT_FALSE(Pending(signal_number));
    sigaction(signal_number, &previous, nullptr);
  }
}

// A fault of the program's own cannot be held: it would kill at once.
TEST(SignalHoldTest, FaultsAreNeverHeld) {
  PosixSyscalls syscalls;
  const SignalHold hold(syscalls);
  EXPECT_TRUE(Blocked(SIGINT));
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_FALSE(Blocked(fault)) << strsignal(fault);
  }
}

TEST(SignalHoldTest, PutsBackTheMaskItFound) {
  PosixSyscalls syscalls;
  sigset_t before, after, usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  {
    const SignalHold outer(syscalls);
    { const SignalHold inner(syscalls); }
    EXPECT_TRUE(Blocked(SIGINT)) << "the outer hold still holds";
  }
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_TRUE(sigismember(&after, SIGUSR1));
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    EXPECT_FALSE(sigismember(&after, signal_number)) << signal_number;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace kestro

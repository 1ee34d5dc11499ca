/*
 * Builds the list of signal numbers for which a session installs its ending handler.
 */
#include "terminal/terminal_signals.h"

#include <signal.h>

namespace kestro {

std::vector<int> EndingSignals() {
  std::vector<int> signals = {
      SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
      SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
      SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
      SIGPROF, SIGIO,   SIGPWR,    SIGSYS,
  };
  // Looped because the C library may fix these bounds only at run time.
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
    signals.push_back(real_time);
  }
  return signals;
}

}  // namespace kestro

/*
 * The constructor blocks the listed signals for the calling thread and keeps its earlier mask,
 * which the destructor restores, so blocks can nest.
 */
#include "screen/terminal_signals.h"

#include <pthread.h>

namespace kestro {

TerminalSignalBlock::TerminalSignalBlock() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kTerminalSignals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminalSignalBlock::~TerminalSignalBlock() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace kestro

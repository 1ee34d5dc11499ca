/*
 * Blocks five signals for the calling thread during the object's life, then restores the saved
 * mask, so signals blocked beforehand stay blocked.
 */
#include "trim/deferred_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace kestro {

DeferredSignals::DeferredSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP}) {
    sigaddset(&held, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

DeferredSignals::~DeferredSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace kestro

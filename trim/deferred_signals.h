#ifndef KESTRO_TRIM_DEFERRED_SIGNALS_H_
#define KESTRO_TRIM_DEFERRED_SIGNALS_H_

#include <signal.h>

namespace kestro {

// Holds back the signals that end or stop the program (interrupt, quit,
// hang-up, terminate, terminal stop) while it lives; they are delivered when
// it ends. Erasing the old log and renaming the new one must not be split.
class DeferredSignals {
 public:
  DeferredSignals();
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_DEFERRED_SIGNALS_H_

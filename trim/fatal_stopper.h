#ifndef KESTRO_TRIM_FATAL_STOPPER_H_
#define KESTRO_TRIM_FATAL_STOPPER_H_

#include <string_view>

#include "trim/stop_messages.h"

namespace kestro {

// Where the log stages send a failure: it records and shows the stop's
// message, says why (`reason`, in words, from the file failure where there
// is one) and ends the run, so it never returns.
class FatalStopper {
 public:
  virtual ~FatalStopper() = default;
  [[noreturn]] virtual void FatalStop(const StopText& stop,
                                      std::string_view reason) = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_FATAL_STOPPER_H_

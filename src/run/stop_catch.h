#ifndef KESTRO_RUN_STOP_CATCH_H_
#define KESTRO_RUN_STOP_CATCH_H_

#include <functional>
#include <utility>

#include "platform/stop_presenter.h"
#include "trim/stop.h"

namespace kestro {

// The one place where a stop is caught. Memory that runs out while the
// stages work is the stop `out_of_memory`, prepared before they start so
// that saying it needs none; `before_out_of_memory` first leaves the files
// as that stop needs them. Without `out_of_memory`, memory that runs out
// is left to the run's entry point.
struct StopCatch {
  explicit StopCatch(StopPresenter& shown_by) : presenter(shown_by) {}
  StopCatch(StopPresenter& shown_by, Stop& no_memory,
            std::function<void()> before = {})
      : presenter(shown_by),
        out_of_memory(&no_memory),
        before_out_of_memory(std::move(before)) {}

  StopPresenter& presenter;
  Stop* out_of_memory = nullptr;
  std::function<void()> before_out_of_memory;
};

// Runs `stages`. A stop that ends them is presented as ending what `ends`
// says: the run decides that, never the stage that stopped. True when the
// stages ran to their end, false when a stop ended only the log; a stop
// that ends the run throws RunEnded with its exit code.
bool RunStages(const StopCatch& stops, StopEnds ends,
               const std::function<void()>& stages);

}  // namespace kestro

#endif  // KESTRO_RUN_STOP_CATCH_H_

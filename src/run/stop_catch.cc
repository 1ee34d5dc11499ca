#include "run/stop_catch.h"

#include <new>
#include <optional>
#include <utility>

#include "stops/run_ended.h"

namespace kestro {
namespace {

// The stop is said outside the handlers, so that memory that runs out
// while it is said reaches the entry point rather than starting another
// stop.
void EndWith(const StopCatch& stops, Stop& stop, StopEnds ends) {
  stop.ends = ends;
  if (stops.presenter.Present(stop) == StopEnds::kTheRun) {
    throw RunEnded{kExitStopped};
  }
}

}  // namespace

bool RunStages(const StopCatch& stops, StopEnds ends,
               const std::function<void()>& stages) {
  std::optional<Stop> caught;
  bool out_of_memory = false;
  try {
    stages();
    return true;
  } catch (Stop& stop) {
    // Moved, not copied: nothing here needs memory.
    caught.emplace(std::move(stop));
  } catch (const std::bad_alloc&) {
    if (stops.out_of_memory == nullptr) throw;
    if (stops.before_out_of_memory) stops.before_out_of_memory();
    out_of_memory = true;
  }
  EndWith(stops, out_of_memory ? *stops.out_of_memory : *caught, ends);
  return false;
}

}  // namespace kestro

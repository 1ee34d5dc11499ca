#ifndef KESTRO_STOPS_STOP_PRESENTER_H_
#define KESTRO_STOPS_STOP_PRESENTER_H_

#include "trim/stop.h"

namespace kestro {

// How a caught stop is said: recorded, on standard error, on the screen, as
// the run that caught it does it. It ends what `stop.ends` says, or more:
// the whole run, when what it needs to say it fails (an error log that
// cannot be written). Returns what it ended.
class StopPresenter {
 public:
  virtual ~StopPresenter() = default;
  virtual StopEnds Present(const Stop& stop) = 0;
};

}  // namespace kestro

#endif  // KESTRO_STOPS_STOP_PRESENTER_H_

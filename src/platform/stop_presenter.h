#ifndef KESTRO_PLATFORM_STOP_PRESENTER_H_
#define KESTRO_PLATFORM_STOP_PRESENTER_H_

namespace kestro {

// The stop itself is the trim layer's value (trim/stop.h); a seam only
// names it.
struct Stop;
enum class StopEnds;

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

#endif  // KESTRO_PLATFORM_STOP_PRESENTER_H_

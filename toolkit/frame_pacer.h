#ifndef KESTRO_TOOLKIT_FRAME_PACER_H_
#define KESTRO_TOOLKIT_FRAME_PACER_H_

#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace kestro {

// The display's refresh rate: frames that nobody forces come at most this
// often.
inline constexpr int kFramesPerSecond = 60;
inline constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 /
                                                         kFramesPerSecond};

// Decides when the next frame may go out. It is asked for every progress
// refresh, millions of times a run, mostly while nothing new waits to be
// shown: such questions read the clock only every 16th time, and are
// otherwise answered by a counter.
class FramePacer {
 public:
  explicit FramePacer(Clock& clock) : clock_(clock) {}

  // Whether a frame is due now. `waiting`: something drawn waits for its
  // frame, so the clock is read at once and the frame goes out on time.
  bool FrameDue(bool waiting) {
    if (!waiting && last_frame_ && ++questions_ < kQuestionsPerClockRead) {
      return false;
    }
    return IntervalOver();
  }
  // A frame goes out now, due or forced; the interval starts again.
  void FrameShown();

 private:
  static constexpr int kQuestionsPerClockRead = 16;

  bool IntervalOver();

  Clock& clock_;
  std::optional<std::chrono::nanoseconds> last_frame_;
  int questions_ = 0;  // since the clock was last read
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_FRAME_PACER_H_

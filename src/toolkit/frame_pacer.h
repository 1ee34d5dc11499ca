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

// Decides when the next frame may go out: once the interval since the last
// one has passed. It is asked at each progress refresh, which the trim pass
// makes a few hundred times a second at most, so every question reads the
// clock and a due frame is never held back by the asking.
class FramePacer {
 public:
  explicit FramePacer(Clock& clock) : clock_(clock) {}

  bool FrameDue();
  // A frame goes out now, due or forced; the interval starts again.
  void FrameShown();

 private:
  Clock& clock_;
  std::optional<std::chrono::nanoseconds> last_frame_;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_FRAME_PACER_H_

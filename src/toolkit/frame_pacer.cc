/*
 * Measures the interval on the monotonic clock; the first frame is due at once.
 */
#include "toolkit/frame_pacer.h"

namespace kestro {

void FramePacer::FrameShown() { last_frame_ = clock_.MonotonicNow(); }

bool FramePacer::FrameDue() {
  return !last_frame_ || clock_.MonotonicNow() - *last_frame_ >= kFrameInterval;
}

}  // namespace kestro

/*
 * Decides whether enough time has passed since the last frame for another.
 */
#include "screen/frame_pacer.h"

namespace kestro {
namespace {

constexpr int kQuestionsPerClockRead = 16;

}  // namespace

bool FramePacer::FrameDue(bool waiting) {
  if (!last_frame_) return true;
  // When not waiting, fifteen questions get false at once; the sixteenth reads the clock.
  if (!waiting && ++questions_ < kQuestionsPerClockRead) return false;
  questions_ = 0;
  return clock_.MonotonicNow() - *last_frame_ >= kFrameInterval;
}

void FramePacer::FrameShown() {
  last_frame_ = clock_.MonotonicNow();
  questions_ = 0;
}

}  // namespace kestro

#include "screen/frame_presenter.h"

#include <gtest/gtest.h>

#include "screen/frame_pacer.h"
#include "screen/video_memory.h"
#include "support/fake_clock.h"
#include "support/fake_display.h"
#include "support/toolkit_rig.h"

namespace kestro {
namespace {

using testing::FakeClock;
using testing::FakeDisplay;
using testing::kFrameMs;

constexpr CursorState kHiddenCursor{1, 1, CursorShape::kHidden};

// Frames on a fake display, with a clock that stands still until a test
// moves it; the first frame has gone out on a blank memory.
class FramePresenterTest : public ::testing::Test {
 protected:
  FramePresenterTest() : display_(true, true, 20, 3) {
    memory_.SetCursor(kHiddenCursor);
    frames_.Present(memory_, true);
  }

  FakeClock clock_{2026, 3, 14};
  FakeDisplay display_;
  VideoMemory memory_{20, 3};
  FramePresenter frames_{display_, clock_};
};

// Asked for every progress refresh: while nothing waits to be shown, the
// answer follows the frame rate without a clock read for every question.
TEST_F(FramePresenterTest, FrameDueFollowsTheFrameRateAndSparesTheClock) {
  FakeClock clock(2026, 3, 14);
  FramePresenter fresh(display_, clock);
  EXPECT_TRUE(fresh.FrameDue(memory_)) << "nothing shown yet";

  const int reads = clock_.monotonic_reads();
  for (int i = 0; i < 160; ++i) EXPECT_FALSE(frames_.FrameDue(memory_));
  EXPECT_LE(clock_.monotonic_reads() - reads, 10);
  clock_.Advance(kFrameMs);
  bool due = false;
  for (int i = 0; i < 16 && !due; ++i) due = frames_.FrameDue(memory_);
  EXPECT_TRUE(due);
}

}  // namespace
}  // namespace kestro

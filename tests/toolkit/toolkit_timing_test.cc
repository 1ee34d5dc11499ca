/*
 * Checks when the toolkit waits, when it asks the display for a frame, and what is on the screen
 * at that moment. The animation tests hang a callback on the rig's fake display that measures or
 * copies the video memory at each frame, drive a window through its opening or removal, and
 * compare the frames with the waits the fake clock has listed. The callback has to be in place
 * before the call under test, because earlier frames are not kept. Time moves with the toolkit's
 * own waits or an explicit advance, so frames and waits can be counted exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/fake_display.h"
#include "support/fake_speaker.h"
#include "support/toolkit_rig.h"
#include "toolkit/toolkit.h"

namespace kestro {
namespace {

using test_support::kFrameMs;
using test_support::kTestColours;
using test_support::Snapshot;
using test_support::ToneEvent;
using test_support::ToolkitRig;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The outline is the inner rectangle grown by one cell on each side for the frame: 10 - 1 = 9 and
// 71 + 1 = 72 across, 11 - 1 = 10 and 17 + 1 = 18 down. Change the two together, and with them the
// literal bounds in the tests below.
constexpr Rect kInner{10, 11, 71, 17};
constexpr Rect kOutline{9, 10, 72, 18};

WindowId MakeAnimatedWindow(Toolkit& toolkit) {
  // The result is dereferenced unchecked, so kInner and its frame must fit on the screen of the
  // rig in use.
  const WindowId window = *toolkit.MakeWindow(kInner, kTestColours, {});
  toolkit.CastShadow(window);
  toolkit.AnimateOpening(window, 10);
  return window;
}

// The smallest rectangle that holds every cell that is not a blank in 0x07.
Rect DrawnArea(const VideoMemory& memory) {
  // Starts inside out, so the first drawn cell sets all four sides: on 80 by 25 the start is {81,
  // 26, 0, 0}, and a cell at column 9, row 10 makes it {9, 10, 9, 10}. A blank screen gives the
  // inside-out rectangle back.
  Rect area{memory.columns() + 1, memory.rows() + 1, 0, 0};
  for (int row = 1; row <= memory.rows(); ++row) {
    for (int column = 1; column <= memory.columns(); ++column) {
      if (memory.Get(column, row) == Cell{}) continue;
      area = Rect{std::min(area.left, column), std::min(area.top, row),
                  std::max(area.right, column), std::max(area.bottom, row)};
    }
  }
  return area;
}

// What each frame showed, as the area drawn and whether any shadow cell was
// in it. The rig's time moves only with the waits, 10 ms a step: too soon
// for an unforced frame, so each frame here is one forced before a wait.
struct Frame {
  Rect drawn;
  bool shadow;
};

// Replaces whatever callback the display had. The vector is held by reference and must outlive the
// last frame shown.
void RecordFrames(ToolkitRig& rig, std::vector<Frame>& frames) {
  rig.display.on_frame = [&frames](const VideoMemory& memory) {
    bool shadow = false;
    for (int row = 1; row <= memory.rows(); ++row) {
      for (int column = 1; column <= memory.columns(); ++column) {
        shadow = shadow || memory.Get(column, row).attribute == 0x08;
      }
    }
    frames.push_back(Frame{DrawnArea(memory), shadow});
  };
}

// Strictly smaller: two equal rectangles do not count, so a step that failed to grow or shrink is
// caught.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.Within(outer) && inner != outer;
}

TEST(ToolkitTimingTest, OpeningGrowsFromTheCentreTenMillisecondsAStep) {
  ToolkitRig rig;
  const WindowId window = MakeAnimatedWindow(rig.toolkit);
  std::vector<Frame> frames;
  RecordFrames(rig, frames);
  rig.toolkit.DisplayWindow(window);

  // Two steps are the least that let the loop below compare one step with the step before it.
  ASSERT_GE(rig.clock.waits().size(), 2u);
  EXPECT_THAT(rig.clock.waits(), Each(10));
  ASSERT_EQ(frames.size(), rig.clock.waits().size())
      << "every step is shown before its wait";
  const Rect& first = frames.front().drawn;
  // Compares the sums of opposite sides, which is twice the centre, to stay in whole numbers. The
  // outline gives 9 + 72 = 81 across, so a first box on columns 40 to 42 gives 82 and passes: an
  // odd width cannot sit exactly on a half-cell centre.
  EXPECT_LE(std::abs((first.left + first.right) - (9 + 72)), 1);
  EXPECT_LE(std::abs((first.top + first.bottom) - (10 + 18)), 1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].shadow) << "step " << i;
    // The last step is still smaller than the outline. The full window and its shadow are drawn
    // after the last wait, so they are looked for in the video memory and not in a frame.
    EXPECT_TRUE(Inside(frames[i].drawn, kOutline)) << "step " << i;
    if (i > 0) {
      EXPECT_TRUE(Inside(frames[i - 1].drawn, frames[i].drawn));
    }
  }
  // The shadow reaches two columns right of the outline and one row below it: 72 + 2 = 74 and 18 +
  // 1 = 19.
  EXPECT_EQ(DrawnArea(rig.memory), (Rect{9, 10, 74, 19})) << "with shadow";
}

TEST(ToolkitTimingTest, EachStepIsABlankBoxInsideFrameLines) {
  ToolkitRig rig;
  const WindowId window = MakeAnimatedWindow(rig.toolkit);
  std::vector<VideoMemory> shots;
  rig.display.on_frame = [&](const VideoMemory& screen) {
    // Keeps a copy, because the finished window has overwritten the step in the video memory by
    // the time the checks run.
    shots.push_back(screen);
  };
  rig.toolkit.DisplayWindow(window);
  ASSERT_FALSE(shots.empty());
  const VideoMemory& step = shots.back();
  const Rect box = DrawnArea(step);
  EXPECT_EQ(step.Get(box.left, box.top), (Cell{0xD5, 0x1A}));
  EXPECT_EQ(step.Get(box.right, box.bottom), (Cell{0xBE, 0x1A}));
  EXPECT_EQ(step.Get(box.left + 1, box.top + 1), (Cell{' ', 0x1F}));
}

TEST(ToolkitTimingTest, RemovalDropsTheShadowThenShrinksAndRestores) {
  ToolkitRig rig;
  const WindowId window = MakeAnimatedWindow(rig.toolkit);
  // Taken after the window is made and before it is displayed, since making a window leaves the
  // screen as it is.
  const auto before = Snapshot(rig.memory);
  rig.toolkit.DisplayWindow(window);
  const std::size_t opening_waits = rig.clock.waits().size();
  std::vector<Frame> frames;
  RecordFrames(rig, frames);
  rig.toolkit.RemoveWindow(window);

  // The clock's list still holds the opening's waits, so a removal with as many steps doubles it.
  // The frames start from the removal, because their recorder was set after the opening.
  EXPECT_EQ(rig.clock.waits().size(), 2 * opening_waits);
  EXPECT_THAT(rig.clock.waits(), Each(10));
  ASSERT_EQ(frames.size(), opening_waits + 1) << "steps and the last window";
  // Leaves out the last frame, which shows the screen after the window has gone and so has no box
  // to measure. Writing i + 1 on the left avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].shadow) << "step " << i;
    EXPECT_TRUE(Inside(frames[i].drawn, kOutline)) << "step " << i;
    if (i > 0) {
      EXPECT_TRUE(Inside(frames[i].drawn, frames[i - 1].drawn));
    }
  }
  EXPECT_EQ(Snapshot(rig.memory), before);
}

TEST(ToolkitTimingTest, NothingWaitsWhenNobodyCanSeeTheScreen) {
  ToolkitRig visible;
  ToolkitRig headless(false);
  for (ToolkitRig* rig : {&visible, &headless}) {
    const WindowId window = MakeAnimatedWindow(rig->toolkit);
    rig->toolkit.DisplayWindow(window);
  }
  EXPECT_FALSE(visible.clock.waits().empty());
  EXPECT_THAT(headless.clock.waits(), IsEmpty());
  // Without a viewer the animation is skipped, but the video memory must end up the same.
  EXPECT_EQ(Snapshot(headless.memory), Snapshot(visible.memory));

  headless.toolkit.WaitMs(300);
  headless.toolkit.Tone(250, 20);
  headless.toolkit.RemoveWindow(WindowId{0});
  EXPECT_THAT(headless.clock.waits(), IsEmpty());
  EXPECT_EQ(headless.toolkit.WindowsOnScreen(), 0);
}

// The waits are the ones expected from a tone of 300 ms; an empty list means that the tone returns
// at once.
struct ToneCase {
  const char* name;
  bool visible;
  bool audible;
  std::vector<int> waits;
};

TEST(ToolkitTimingTest, ToneWaitsOnlyWhenItCanBeHeardAndSeen) {
  const ToneCase cases[] = {
      {"visible and audible", true, true, {300}},
      {"silent speaker", true, false, {}},
      {"headless", false, true, {}},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig(c.visible);
    test_support::RecordingSpeaker speaker(&rig.clock, c.audible);
    // A second toolkit over the rig's own parts, so that the case's speaker takes the place of the
    // rig's.
    Toolkit toolkit(rig.memory, rig.display, rig.keyboard, speaker, rig.clock);
    toolkit.Tone(100, 300);
    EXPECT_EQ(rig.clock.waits(), c.waits);
    const std::int64_t noon = 12 * 3600 * 1000;
    // The clock starts at noon, 43,200,000 ms into the day. A tone that waits ends at 43,500,000;
    // one that does not is switched on and off at the same moment, and both events are still sent.
    const std::int64_t end = noon + (c.waits.empty() ? 0 : 300);
    EXPECT_THAT(speaker.events,
                ElementsAre(ToneEvent{100, noon}, ToneEvent{0, end}));
  }
}

TEST(ToolkitTimingTest, WaitShowsTheScreenFirst) {
  ToolkitRig rig;
  rig.toolkit.ScreenWrite("x", 1, 1, 0x07);
  // Stays at -1 if no frame is shown. A frame shown before the wait sets 0, and one shown after it
  // would set 1.
  int waits_at_last_frame = -1;
  rig.display.on_frame = [&](const VideoMemory&) {
    waits_at_last_frame = static_cast<int>(rig.clock.waits().size());
  };
  rig.toolkit.WaitMs(20);
  EXPECT_EQ(waits_at_last_frame, 0);
  EXPECT_THAT(rig.clock.waits(), ElementsAre(20));
}

TEST(ToolkitTimingTest, BatchAsksForOneFrameAtItsEnd) {
  ToolkitRig rig;
  const WindowId window = *rig.toolkit.MakeWindow(kInner, kTestColours, {});
  rig.toolkit.DisplayWindow(window);
  // Makes a frame due again after the one the display may have used, so that the end of the first
  // batch can show one. Advancing the clock by hand does not count as a wait.
  rig.clock.Advance(kFrameMs);
  const int frames = rig.display.frames;
  {
    Toolkit::Batch batch(rig.toolkit);
    for (int row = 1; row <= 6; ++row) {
      rig.toolkit.WindowWrite(window, "12345", row, 1, 0x2F);
    }
    EXPECT_EQ(rig.display.frames, frames);
  }
  EXPECT_EQ(rig.display.frames, frames + 1);
  {
    // No time has passed since the first batch's frame, so the end of this one shows nothing.
    Toolkit::Batch batch(rig.toolkit);
    rig.toolkit.WindowWrite(window, "67890", 1, 1, 0x2F);
  }
  EXPECT_EQ(rig.display.frames, frames + 1)
      << "not forced: the next batch waits for its frame";
  EXPECT_THAT(rig.clock.waits(), IsEmpty());
}

}  // namespace
}  // namespace kestro

#include "toolkit/frame_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/display.h"
#include "support/fake_clock.h"
#include "support/fake_display.h"
#include "support/toolkit_rig.h"
#include "toolkit/frame_pacer.h"
#include "toolkit/video_memory.h"

namespace kestro {
namespace {

using test_support::FakeClock;
using test_support::FakeDisplay;
using test_support::kFrameMs;
using test_support::Snapshot;

constexpr CursorState kHiddenCursor{1, 1, CursorShape::kHidden};

// Frames on a fake display, with a clock that stands still until a test
// moves it; the first frame has gone out on a blank memory.
class FramePresenterTest : public ::testing::Test {
 protected:
  explicit FramePresenterTest(bool visible = true)
      : display_(visible, true, 20, 3) {
    memory_.SetCursor(kHiddenCursor);
    frames_.Present(memory_, true);
  }

  FakeClock clock_{2026, 3, 14};
  FakeDisplay display_;
  VideoMemory memory_{20, 3};
  FramePresenter frames_{display_, clock_};
};

// Asked at each progress refresh, which may come only every few dozen
// milliseconds where the log is read slowly: the answer follows the clock
// from the first question on, so that no due frame is missed.
TEST_F(FramePresenterTest, FrameDueFollowsTheFrameRateAtEveryQuestion) {
  FakeClock clock(2026, 3, 14);
  FramePresenter fresh(display_, clock);
  EXPECT_TRUE(fresh.FrameDue()) << "nothing shown yet";

  clock_.Advance(kFrameMs - 1);
  EXPECT_FALSE(frames_.FrameDue());
  clock_.Advance(1);
  EXPECT_TRUE(frames_.FrameDue()) << "the first question after the interval";
}

// A frame asked for too soon is held back; it is due, and every question
// says so, as soon as the interval ends.
TEST_F(FramePresenterTest, HeldFrameIsDueAsSoonAsTheIntervalEnds) {
  memory_.Put(1, 1, {'a', 0x07});
  frames_.Present(memory_, false);
  EXPECT_EQ(display_.frames, 1) << "held back";
  clock_.Advance(kFrameMs - 1);
  EXPECT_FALSE(frames_.FrameDue());
  clock_.Advance(1);
  EXPECT_TRUE(frames_.FrameDue()) << "the first question after it";

  frames_.Present(memory_, false);
  EXPECT_EQ(display_.frames, 2);
  EXPECT_FALSE(frames_.FrameDue()) << "nothing held any more";
}

TEST_F(FramePresenterTest, UnforcedFramesComeAtMostSixtyASecond) {
  const int before = display_.frames;
  for (int ms = 1; ms <= 1000; ++ms) {
    clock_.Advance(1);
    memory_.PutRun(1, 2, std::to_string(ms), 0x07);
    frames_.Present(memory_, false);
  }
  EXPECT_LE(display_.frames - before, kFramesPerSecond);
  EXPECT_GE(display_.frames - before, kFramesPerSecond - 2);
}

TEST_F(FramePresenterTest, SkippedFrameKeepsItsDamageAndForcedGoesAtOnce) {
  memory_.Put(1, 1, {'1', 0x07});
  frames_.Present(memory_, false);
  EXPECT_EQ(display_.frames, 1);
  EXPECT_TRUE(memory_.AnyDamage());

  frames_.Present(memory_, true);
  EXPECT_EQ(display_.frames, 2);
  EXPECT_EQ(Snapshot(display_.screen), Snapshot(memory_));
}

class HeadlessFramePresenterTest : public FramePresenterTest {
 protected:
  HeadlessFramePresenterTest() : FramePresenterTest(false) {}
};

TEST_F(HeadlessFramePresenterTest, NoFrameIsEverDueWhenNobodySeesTheScreen) {
  memory_.Put(1, 1, {'h', 0x07});
  clock_.Advance(1000);
  EXPECT_FALSE(frames_.FrameDue());
  frames_.Present(memory_, false);
  EXPECT_EQ(display_.frames, 1) << "only the forced first frame";
  EXPECT_EQ(clock_.monotonic_reads(), 1) << "and no clock read for any other";
}

TEST_F(FramePresenterTest, WritesOnlyTheCellsThatDifferFromWhatWasSent) {
  EXPECT_EQ(display_.cells_written, 0) << "a blank first frame writes none";
  memory_.PutRun(3, 2, "abcd", 0x1F);
  frames_.Present(memory_, true);
  EXPECT_EQ(display_.cells_written, 4);

  memory_.PutRun(3, 2, "abXd", 0x1F);
  memory_.Put(20, 3, {'z', 0x4E});
  frames_.Present(memory_, true);
  EXPECT_EQ(display_.cells_written, 6);

  memory_.DamageAll();  // nothing differs from what was sent
  frames_.Present(memory_, true);
  EXPECT_EQ(display_.cells_written, 6);
  EXPECT_EQ(Snapshot(display_.screen), Snapshot(memory_));
  EXPECT_EQ(display_.clears, 1);
}

TEST_F(FramePresenterTest, LostScreenIsClearedAndWrittenWhole) {
  memory_.PutRun(1, 1, "kept", 0x1F);
  memory_.SetCursor({2, 3, CursorShape::kUnderline});
  frames_.Present(memory_, true);
  display_.screen.PutRun(1, 1, "junk", 0x70);  // someone else's output

  display_.lost = true;
  const int written = display_.cells_written;
  frames_.Present(memory_, true);
  EXPECT_EQ(display_.clears, 2);
  EXPECT_EQ(display_.cells_written, written + 4);
  EXPECT_EQ(Snapshot(display_.screen), Snapshot(memory_));
  EXPECT_EQ(display_.screen.cursor(), memory_.cursor());
}

// A display that only says how large it is and notes where cells go: a
// terminal may report any size up to 65535 x 65535.
class SizedDisplay final : public Display {
 public:
  SizedDisplay(int columns, int rows) : columns_(columns), rows_(rows) {}
  bool Visible() const override { return true; }
  bool Colour() const override { return true; }
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  bool StartFrame() override { return false; }
  void ClearScreen() override {}
  void WriteCell(int column, int row, Cell) override {
    ++cells;
    widest = std::max(widest, column);
    lowest = std::max(lowest, row);
  }
  void HideCursor() override {}
  void ShowCursorAt(int column, int row) override {
    cursor = CursorState{column, row, CursorShape::kUnderline};
  }
  void Flush() override {}

  long cells = 0;
  int widest = 0;
  int lowest = 0;
  std::optional<CursorState> cursor;

 private:
  int columns_;
  int rows_;
};

// Only the memory's cells are ever drawn, so that is all a frame looks at
// or keeps, whatever size the display reports; a shorter display leaves
// the memory's last rows off, cursor and all.
TEST(FramePresenterSizeTest, DrawsOnlyWhereTheMemoryAndTheDisplayMeet) {
  const struct {
    int columns;
    int rows;
    int widest;
    int lowest;
  } cases[] = {
      {65535, 65535, 80, 25}, {20000, 20000, 80, 25}, {80, 25, 80, 25},
      {80, 24, 80, 24},       {100, 24, 80, 24},      {79, 30, 79, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
    FakeClock clock(2026, 3, 14);
    SizedDisplay display(c.columns, c.rows);
    FramePresenter frames(display, clock);
    VideoMemory memory(80, 25);
    for (int row = 1; row <= 25; ++row) {
      memory.PutRun(1, row, std::string(80, 'x'), 0x1F);
    }
    memory.SetCursor({1, 25, CursorShape::kUnderline});
    frames.Present(memory, true);
    EXPECT_EQ(display.widest, c.widest);
    EXPECT_EQ(display.lowest, c.lowest);
    EXPECT_EQ(display.cells, long{c.widest} * c.lowest);
    EXPECT_EQ(display.cursor.has_value(), c.lowest == 25);

    const long before = display.cells;
    memory.Put(2, 25, {'y', 0x1F});
    memory.Put(2, 24, {'y', 0x1F});
    frames.Present(memory, true);
    EXPECT_EQ(display.cells - before, c.lowest == 25 ? 2 : 1);
  }
}

}  // namespace
}  // namespace kestro

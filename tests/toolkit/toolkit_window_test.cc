/*
 * Checks how windows are made, dressed, displayed, stacked, resized and freed, by reading single
 * cells of the rig's video memory. The usual path is to make a window, which draws nothing, then
 * set its attributes, title, dividers or shadow, and then display it, which saves what lies
 * beneath and draws. Removal goes in the reverse order of display and brings back cells, text
 * area, attribute and cursor. Calls that break this order stop a debug build and are ignored in a
 * release build, so the tests check the state after them in both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/fake_display.h"
#include "support/toolkit_rig.h"
#include "toolkit/toolkit.h"

namespace kestro {
namespace {

using test_support::AttributesIn;
using test_support::CharactersIn;
using test_support::kTestColours;
using test_support::Snapshot;
using test_support::TextAt;
using test_support::ToolkitRig;
using ::testing::ElementsAre;

constexpr WindowOptions kFramed{.framed = true, .cleared = true};
#ifdef NDEBUG
// Follows NDEBUG, the same switch that decides whether EXPECT_DEBUG_DEATH expects the statement to
// die or simply runs it.
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// Letters everywhere, in an attribute no window uses, so that every cell a
// window touches or keeps shows.
void FillWithPattern(VideoMemory& memory) {
  for (int row = 1; row <= memory.rows(); ++row) {
    for (int column = 1; column <= memory.columns(); ++column) {
      // The letter moves on by one with each column and each row, so a cell copied back one place
      // off shows as a wrong letter. Column 1, row 1 gets 'a' + 2, which is 'c'.
      memory.Put(
          column, row,
          Cell{static_cast<std::uint8_t>('a' + (column + row) % 26), 0x05});
    }
  }
}

WindowId MakeOrFail(Toolkit& toolkit, const Rect& inner) {
  const std::optional<WindowId> window =
      toolkit.MakeWindow(inner, kTestColours, kFramed);
  // An ASSERT cannot be used in a function that returns a value, so a refusal is recorded as a
  // failure and the test goes on with a default id.
  EXPECT_TRUE(window.has_value());
  return window.value_or(WindowId{});
}

// The screen a window must fit on is the video memory's.
struct FitCase {
  const char* name;
  int columns;
  int rows;
  Rect inner;
  WindowOptions options;
  bool made;
};

// A framed window needs one more cell on each side: {2, 2, 79, 24} takes columns 1 to 80 and rows
// 1 to 25. It just fits on 80 by 25, and fails as soon as a column or a row is missing. An
// unframed window may use the edge cells itself.
TEST(ToolkitWindowTest, MakeWindowRefusesAFrameThatLeavesTheScreen) {
  const FitCase cases[] = {
      {"full screen frame", 80, 25, {2, 2, 79, 24}, kFramed, true},
      {"79 columns", 79, 25, {2, 2, 79, 24}, kFramed, false},
      {"24 rows", 80, 24, {2, 2, 79, 24}, kFramed, false},
      {"40 columns", 40, 25, {2, 2, 79, 24}, kFramed, false},
      {"frame left of column 1", 80, 25, {1, 2, 10, 5}, kFramed, false},
      {"frame above row 1", 80, 25, {2, 1, 10, 5}, kFramed, false},
      {"unframed on the edges", 80, 25, {1, 1, 80, 25}, {false, true}, true},
      {"right before left", 80, 25, {10, 2, 9, 5}, kFramed, false},
      {"50 rows", 80, 50, {2, 2, 79, 24}, kFramed, true},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    // The size is set before the window is asked for, so that the fit is judged against this
    // case's screen.
    rig.memory.Resize(c.columns, c.rows);
    rig.toolkit.PrepareScreen();
    EXPECT_EQ(
        rig.toolkit.MakeWindow(c.inner, kTestColours, c.options).has_value(),
        c.made);
  }
}

TEST(ToolkitWindowTest, DisplayWindowDrawsFrameAndClearedInteriorOnly) {
  ToolkitRig rig;
  FillWithPattern(rig.memory);
  const VideoMemory before = rig.memory;
  // The frame lies one cell outside the interior, on columns 4 to 11 and rows 2 to 6; the literals
  // below follow from that.
  const WindowId window = MakeOrFail(rig.toolkit, {5, 3, 10, 5});
  EXPECT_EQ(Snapshot(rig.memory), Snapshot(before)) << "made off screen";

  rig.toolkit.DisplayWindow(window);

  const VideoMemory& m = rig.memory;
  EXPECT_EQ(m.Get(4, 2), (Cell{0xD5, 0x1A}));
  EXPECT_EQ(m.Get(11, 2), (Cell{0xB8, 0x1A}));
  EXPECT_EQ(m.Get(4, 6), (Cell{0xD4, 0x1A}));
  EXPECT_EQ(m.Get(11, 6), (Cell{0xBE, 0x1A}));
  // A strip whose cells are all alike gives a single element, so this says that all six cells
  // between the corners are 0xCD.
  EXPECT_THAT(CharactersIn(m, {5, 2, 10, 2}), ElementsAre(0xCD));
  EXPECT_THAT(CharactersIn(m, {5, 6, 10, 6}), ElementsAre(0xCD));
  EXPECT_THAT(CharactersIn(m, {4, 3, 4, 5}), ElementsAre(0xB3));
  EXPECT_THAT(CharactersIn(m, {11, 3, 11, 5}), ElementsAre(0xB3));
  for (const Rect& line : {Rect{4, 2, 11, 2}, Rect{4, 6, 11, 6},
                           Rect{4, 3, 4, 5}, Rect{11, 3, 11, 5}}) {
    EXPECT_THAT(AttributesIn(m, line), ElementsAre(0x1A));
  }
  EXPECT_THAT(CharactersIn(m, {5, 3, 10, 5}), ElementsAre(' '));
  EXPECT_THAT(AttributesIn(m, {5, 3, 10, 5}), ElementsAre(0x1F));
  // Nothing outside the frame moved.
  for (int row = 1; row <= m.rows(); ++row) {
    for (int column = 1; column <= m.columns(); ++column) {
      if (Rect{4, 2, 11, 6}.Contains(column, row)) continue;
      // An ASSERT, so that a wrong redraw stops at the first cell and does not report up to 2000
      // of them.
      ASSERT_EQ(m.Get(column, row), before.Get(column, row))
          << column << "," << row;
    }
  }
}

TEST(ToolkitWindowTest, UnclearedWindowKeepsWhatLiesInside) {
  ToolkitRig rig;
  FillWithPattern(rig.memory);
  // Column 7, row 4 lies in the interior, on columns 5 to 10 and rows 3 to 5. The cell must keep
  // both its letter and its attribute, while the corner checked below shows that the frame was
  // drawn all the same.
  const Cell inside = rig.memory.Get(7, 4);
  const auto window =
      rig.toolkit.MakeWindow({5, 3, 10, 5}, kTestColours, {true, false});
  ASSERT_TRUE(window);
  rig.toolkit.DisplayWindow(*window);
  EXPECT_EQ(rig.memory.Get(7, 4), inside);
  EXPECT_EQ(rig.memory.Get(4, 2).character, 0xD5);
}

TEST(ToolkitWindowTest, DividerTakesTheFramePairInForceWhenAdded) {
  ToolkitRig rig;
  const WindowId window = MakeOrFail(rig.toolkit, {10, 5, 30, 10});
  // Divider rows count from 1 at the top of the interior, so row 2 is screen row 5 + 2 - 1 = 6,
  // and row 5 is screen row 9. The interior has six rows, 5 to 10; row 7 would fall on screen row
  // 11, the frame's bottom line, and is dropped.
  rig.toolkit.AddDivider(window, 2, 0xC3, 0xC4, 0xB4);
  // Changes the frame, which is drawn later as a whole, but not the divider already added: that
  // one keeps 0x1A, while the next one takes 0x21.
  rig.toolkit.SetBorderAttr(window, 0x21, 0xFF);
  rig.toolkit.AddDivider(window, 5, 0xC3, 0xC4, 0xB4);
  rig.toolkit.AddDivider(window, 7, 0xC3, 0xC4, 0xB4);  // below the interior
  rig.toolkit.DisplayWindow(window);

  const VideoMemory& m = rig.memory;
  EXPECT_EQ(m.Get(9, 6), (Cell{0xC3, 0x1A}));
  EXPECT_THAT(CharactersIn(m, {10, 6, 30, 6}), ElementsAre(0xC4));
  EXPECT_EQ(m.Get(31, 6), (Cell{0xB4, 0x1A}));
  EXPECT_EQ(m.Get(9, 9), (Cell{0xC3, 0x21}));
  EXPECT_THAT(AttributesIn(m, {9, 9, 31, 9}), ElementsAre(0x21));
  EXPECT_EQ(m.Get(31, 9), (Cell{0xB4, 0x21}));
  // The frame itself has the later pair, and the bottom line stays a line.
  EXPECT_EQ(m.Get(9, 11), (Cell{0xD4, 0x21}));
  EXPECT_THAT(CharactersIn(m, {10, 11, 30, 11}), ElementsAre(0xCD));
}

// The first column is where the title must begin on the screen, and the shown text is what is left
// of it after cutting.
struct TitleCase {
  const char* title;
  Rect inner;
  int first_column;
  std::string shown;
};

// The start is the left side plus half the free room, rounded down. " Activity Window " has 17
// characters in 62 columns, so 10 + (62 - 17) / 2 = 32; " Error Message! " has 16 in 45, so 18 +
// 29 / 2 = 32. A title longer than the interior starts at its left side and loses its end:
// "ABCDEFGH" in five columns shows "ABCDE".
TEST(ToolkitWindowTest, TitleIsCentredOnTheTopLineAndCutAtTheCorners) {
  const TitleCase cases[] = {
      {" Activity Window ", {10, 11, 71, 17}, 32, " Activity Window "},
      {" Error Message! ", {18, 6, 62, 6}, 32, " Error Message! "},
      {" Error Message! ", {8, 6, 72, 6}, 32, " Error Message! "},
      {"ABCDEFGH", {20, 5, 24, 6}, 20, "ABCDE"},
      {"ABCDEF", {20, 5, 25, 6}, 20, "ABCDEF"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.title);
    ToolkitRig rig;
    const WindowId window = MakeOrFail(rig.toolkit, c.inner);
    rig.toolkit.AddTitle(window, c.title, 0x21, 0xFF);
    rig.toolkit.DisplayWindow(window);
    const int top = c.inner.top - 1;
    const int length = static_cast<int>(c.shown.size());
    EXPECT_EQ(TextAt(rig.memory, top, c.first_column, length), c.shown);
    EXPECT_THAT(AttributesIn(rig.memory, {c.first_column, top,
                                          c.first_column + length - 1, top}),
                ElementsAre(0x21));
    // Left of the title there is normally the frame's line. A title that fills the interior starts
    // right beside the corner, so there the corner must have survived.
    EXPECT_EQ(rig.memory.Get(c.first_column - 1, top).character,
              c.first_column - 1 == c.inner.left - 1 ? 0xD5 : 0xCD);
    EXPECT_EQ(rig.memory.Get(c.inner.right + 1, top), (Cell{0xB8, 0x1A}));
  }
}

// The frame covers columns 9 to 72 and rows 10 to 18. The shadow is two columns wide on the right,
// from one row below the frame's top, and one row high underneath, from two columns right of the
// frame's left side. Its cells change attribute and keep their letters.
TEST(ToolkitWindowTest, ShadowRecoloursTheStripsAndKeepsTheirCharacters) {
  ToolkitRig rig;
  FillWithPattern(rig.memory);
  const VideoMemory before = rig.memory;
  const auto old = [&](int column, int row) { return before.Get(column, row); };
  const WindowId window = MakeOrFail(rig.toolkit, {10, 11, 71, 17});
  rig.toolkit.CastShadow(window);
  rig.toolkit.DisplayWindow(window);

  const VideoMemory& m = rig.memory;
  for (int row = 11; row <= 18; ++row) {
    for (const int column : {73, 74}) {
      EXPECT_EQ(m.Get(column, row), (Cell{old(column, row).character, 0x08}))
          << column << "," << row;
    }
  }
  for (int column = 11; column <= 74; ++column) {
    EXPECT_EQ(m.Get(column, 19), (Cell{old(column, 19).character, 0x08}))
        << column;
  }
  // The corners of the shadow's L stay as they were.
  for (const auto& [column, row] : {std::pair{73, 10},
                                    {74, 10},
                                    {75, 11},
                                    {9, 19},
                                    {10, 19},
                                    {75, 19},
                                    {11, 20}}) {
    EXPECT_EQ(m.Get(column, row), old(column, row)) << column << "," << row;
  }
}

TEST(ToolkitWindowTest, RemovingWindowsBringsBackEveryCellAndTheState) {
  ToolkitRig rig;
  FillWithPattern(rig.memory);
  // The cursor and the attribute get values that the windows do not use, so that the end of the
  // test can tell a real restoration from a default.
  rig.memory.SetCursor({7, 9, CursorShape::kUnderline});
  rig.toolkit.SetCurrentAttr(0x05);
  const auto start = Snapshot(rig.memory);

  const WindowId lower = MakeOrFail(rig.toolkit, {2, 2, 79, 24});
  // Stored with the window: the cursor changes when the window is displayed.
  rig.toolkit.SetCursorHidden(lower);
  const WindowId upper = MakeOrFail(rig.toolkit, {10, 11, 71, 17});
  rig.toolkit.SetBodyAttr(upper, 0x2F, 0xFF);
  rig.toolkit.CastShadow(upper);

  rig.toolkit.DisplayWindow(lower);
  EXPECT_EQ(rig.toolkit.TextArea(), (Rect{2, 2, 79, 24}));
  EXPECT_EQ(rig.toolkit.CurrentAttr(), 0x1F);
  EXPECT_EQ(rig.memory.cursor().shape, CursorShape::kHidden);
  // Written after the upper window was made but before it is displayed. The text comes back on
  // removal if the cells beneath are saved at display time; cells saved when the window was made
  // would bring back the older screen.
  rig.toolkit.ScreenWrite("under the upper window", 12, 20, 0x1F);
  const auto lower_only = Snapshot(rig.memory);

  rig.toolkit.DisplayWindow(upper);
  EXPECT_EQ(rig.toolkit.TextArea(), (Rect{10, 11, 71, 17}));
  EXPECT_EQ(rig.toolkit.CurrentAttr(), 0x2F);
  EXPECT_EQ(rig.toolkit.WindowsOnScreen(), 2);

  // In a debug build the call runs in a child process that dies, so this process keeps its state.
  // In a release build the call runs here and must do nothing. Either way two windows remain.
  EXPECT_DEBUG_DEATH(rig.toolkit.RemoveWindow(lower), "not the current one");
  EXPECT_EQ(rig.toolkit.WindowsOnScreen(), 2);

  rig.toolkit.RemoveWindow(upper);
  EXPECT_EQ(Snapshot(rig.memory), lower_only);
  EXPECT_EQ(rig.toolkit.TextArea(), (Rect{2, 2, 79, 24}));
  EXPECT_EQ(rig.toolkit.CurrentAttr(), 0x1F);

  // With the stack empty, the text area is the whole screen again, and the attribute and cursor
  // are those set before the first window.
  rig.toolkit.RemoveWindow(lower);
  EXPECT_EQ(Snapshot(rig.memory), start);
  EXPECT_EQ(rig.toolkit.TextArea(), (Rect{1, 1, 80, 25}));
  EXPECT_EQ(rig.toolkit.CurrentAttr(), 0x05);
  EXPECT_EQ(rig.memory.cursor(), (CursorState{7, 9, CursorShape::kUnderline}));
  EXPECT_EQ(rig.toolkit.WindowsOnScreen(), 0);
}

TEST(ToolkitWindowTest, LastWindowLeavingIsShownAtOnce) {
  ToolkitRig rig;
  const WindowId first = MakeOrFail(rig.toolkit, {2, 2, 79, 24});
  const WindowId second = MakeOrFail(rig.toolkit, {10, 11, 71, 17});
  rig.toolkit.DisplayWindow(first);
  rig.toolkit.DisplayWindow(second);
  // The clock does not move in this test, so a frame that is not forced is not due. Removing the
  // upper window therefore adds none, and the one frame added by removing the last window must be
  // forced.
  const int frames = rig.display.frames;
  rig.toolkit.RemoveWindow(second);
  EXPECT_EQ(rig.display.frames, frames);
  rig.toolkit.RemoveWindow(first);
  EXPECT_EQ(rig.display.frames, frames + 1);
}

// When the rectangle is not taken, the window must keep the one it was made with.
struct InnerRectCase {
  const char* name;
  Rect wanted;
  bool taken;
};

// The frame has to fit as well: an interior ending at column 80 would put it on column 81, and one
// ending at row 25 on row 26.
TEST(ToolkitWindowTest, SetInnerRectOnlyWhereTheFrameStaysOnTheScreen) {
  const InnerRectCase cases[] = {
      {"wider", {8, 6, 72, 6}, true},
      {"widest that fits", {2, 6, 79, 6}, true},
      {"past the left edge", {1, 6, 79, 6}, false},
      {"past the right edge", {2, 6, 80, 6}, false},
      {"past the bottom", {18, 6, 62, 25}, false},
      {"inverted", {62, 6, 18, 6}, false},
  };
  for (const InnerRectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    const WindowId window = MakeOrFail(rig.toolkit, {18, 6, 62, 6});
    // A rectangle that does not fit is refused without stopping even a debug build, unlike a
    // resize of a window on the screen.
    rig.toolkit.SetInnerRect(window, c.wanted);
    EXPECT_EQ(rig.toolkit.GetInnerRect(window),
              (c.taken ? c.wanted : Rect{18, 6, 62, 6}));
  }
}

TEST(ToolkitWindowTest, SetInnerRectIsRefusedOnScreenAndMovesEveryPart) {
  ToolkitRig rig;
  const WindowId window = MakeOrFail(rig.toolkit, {18, 6, 62, 6});
  rig.toolkit.AddTitle(window, " Error Message! ", 0x4E, 0xFF);
  rig.toolkit.CastShadow(window);
  rig.toolkit.DisplayWindow(window);
  EXPECT_DEBUG_DEATH(rig.toolkit.SetInnerRect(window, {8, 6, 72, 6}),
                     "resized while it is on the screen");
  EXPECT_EQ(rig.toolkit.GetInnerRect(window), (Rect{18, 6, 62, 6}));
  rig.toolkit.RemoveWindow(window);

  // The frame now lies on {7, 5, 73, 7}, so the shadow takes columns 74 and 75 on rows 6 and 7,
  // and columns 9 to 75 on row 8. The title is centred anew, but 8 + (65 - 16) / 2 is again 32,
  // the column it had before. Column 8 of row 8 is left of the shadow's start and keeps 0x07.
  rig.toolkit.SetInnerRect(window, {8, 6, 72, 6});
  rig.toolkit.DisplayWindow(window);
  const VideoMemory& m = rig.memory;
  EXPECT_EQ(m.Get(7, 5).character, 0xD5);
  EXPECT_EQ(m.Get(73, 7).character, 0xBE);
  EXPECT_EQ(TextAt(m, 5, 32, 16), " Error Message! ");
  EXPECT_THAT(AttributesIn(m, {74, 6, 75, 7}), ElementsAre(0x08));
  EXPECT_THAT(AttributesIn(m, {9, 8, 75, 8}), ElementsAre(0x08));
  EXPECT_EQ(m.Get(8, 8).attribute, 0x07);
}

// The body value is also the one expected for the border and the current attribute, because the
// test gives both the same pair.
struct MonoCase {
  const char* name;
  bool colour;
  std::uint8_t mono_given;
  std::uint8_t body;
  std::uint8_t title;
};

// Attributes are given as a pair, and the display kind picks the first for colour or the second
// for mono. On mono, 0xFF for the body or border turns into 0x70, while a title keeps 0xFF as
// given. The shadow is 0x08 on both kinds.
TEST(ToolkitWindowTest, WindowAttributesFollowTheDisplayKind) {
  const MonoCase cases[] = {
      {"colour", true, 0xFF, 0x2F, 0x21},
      {"mono, 0xFF asks for reverse video", false, 0xFF, 0x70, 0xFF},
      {"mono, other values stay", false, 0x0F, 0x0F, 0xFF},
  };
  for (const MonoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig(true, c.colour);
    const WindowId window = MakeOrFail(rig.toolkit, {10, 11, 71, 17});
    rig.toolkit.SetBodyAttr(window, 0x2F, c.mono_given);
    rig.toolkit.SetBorderAttr(window, 0x2F, c.mono_given);
    rig.toolkit.AddTitle(window, " Activity Window ", 0x21, 0xFF);
    rig.toolkit.CastShadow(window);
    rig.toolkit.DisplayWindow(window);
    EXPECT_THAT(AttributesIn(rig.memory, {10, 11, 71, 17}),
                ElementsAre(c.body));
    // The bottom left corner of the frame, which stands for the border's attribute.
    EXPECT_EQ(rig.memory.Get(9, 18).attribute, c.body);
    EXPECT_EQ(rig.toolkit.CurrentAttr(), c.body);
    EXPECT_THAT(AttributesIn(rig.memory, {32, 10, 48, 10}),
                ElementsAre(c.title));
    EXPECT_THAT(AttributesIn(rig.memory, {11, 19, 74, 19}), ElementsAre(0x08));
  }
}

TEST(ToolkitWindowTest, FreedWindowIsGoneButAShownOneIsKept) {
  ToolkitRig rig;
  const WindowId shown = MakeOrFail(rig.toolkit, {10, 11, 71, 17});
  const WindowId spare = MakeOrFail(rig.toolkit, {18, 6, 62, 6});
  rig.toolkit.DisplayWindow(shown);
  // The id must still work afterwards, which the next line checks by asking for its rectangle.
  EXPECT_DEBUG_DEATH(rig.toolkit.FreeWindow(shown),
                     "freed while it is on the screen");
  EXPECT_EQ(rig.toolkit.GetInnerRect(shown), (Rect{10, 11, 71, 17}));

  rig.toolkit.FreeWindow(spare);
  const auto before = Snapshot(rig.memory);
  EXPECT_DEBUG_DEATH(rig.toolkit.DisplayWindow(spare), "freed, or never given");
  EXPECT_EQ(Snapshot(rig.memory), before);
  EXPECT_EQ(rig.toolkit.WindowsOnScreen(), 1);
  // Written as two branches because a release build has a result to check: a freed window gives an
  // empty rectangle, where a debug build stops.
  if (kReleaseBuild) {
    EXPECT_TRUE(rig.toolkit.GetInnerRect(spare).Empty());
  } else {
    EXPECT_DEATH(rig.toolkit.GetInnerRect(spare), "freed, or never given");
  }
}

// A handle used out of its order is a fault in the caller: a debug build
// stops at it, a release build ignores the call, so that either way the
// screen and the window stack are as they were.
struct MisuseCase {
  const char* name;
  // Makes windows 0 (lower) and 1 (upper) and brings about the state.
  std::function<void(Toolkit&)> before;
  // The one call under test. In a debug build it runs in a child process, so what it does there
  // cannot reach the checks that follow.
  std::function<void(Toolkit&)> misuse;
  const char* message;
};

// Each case gets a new rig with two windows, is brought into its state, and then makes one wrong
// call. The steps take the toolkit as an argument and name the windows by fixed ids, so the table
// can be built before any rig exists.
TEST(ToolkitWindowTest, WindowIdUsedOutOfOrderStopsADebugBuild) {
  constexpr WindowId kLower{0};
  constexpr WindowId kUpper{1};
  auto both_shown = [=](Toolkit& t) {
    t.DisplayWindow(kLower);
    t.DisplayWindow(kUpper);
  };
  auto none_shown = [](Toolkit&) {};
  const MisuseCase cases[] = {
      {"displayed twice", both_shown,
       [=](Toolkit& t) { t.DisplayWindow(kLower); },
       "displayed while it is on the screen"},
      {"removed under another", both_shown,
       [=](Toolkit& t) { t.RemoveWindow(kLower); }, "not the current one"},
      {"removed while off the screen", none_shown,
       [=](Toolkit& t) { t.RemoveWindow(kUpper); }, "not the current one"},
      {"removed after the stack was forgotten",
       [=](Toolkit& t) {
         t.DisplayWindow(kLower);
         // Forgetting the stack leaves no current window, so a later removal is refused even
         // though the window had been displayed.
         t.FreeWindowStack();
       },
       [=](Toolkit& t) { t.RemoveWindow(kLower); }, "not the current one"},
      {"freed while shown", both_shown,
       [=](Toolkit& t) { t.FreeWindow(kLower); },
       "freed while it is on the screen"},
      {"resized while shown", both_shown,
       [=](Toolkit& t) {
         // This rectangle would fit on the screen with its frame, so being displayed is the sole
         // reason for the refusal.
         t.SetInnerRect(kUpper, {9, 10, 72, 18});
       },
       "resized while it is on the screen"},
      {"written while off the screen",
       [=](Toolkit& t) { t.DisplayWindow(kLower); },
       [=](Toolkit& t) { t.WindowWrite(kUpper, "X", 1, 1, 0x4F); },
       "not on the screen"},
      {"centred in while off the screen", none_shown,
       [=](Toolkit& t) { t.WindowCentre(kUpper, "X", 1, 0x4F); },
       "not on the screen"},
      {"shown after it was freed", [=](Toolkit& t) { t.FreeWindow(kUpper); },
       [=](Toolkit& t) { t.DisplayWindow(kUpper); }, "freed, or never given"},
      {"dressed after it was freed", [=](Toolkit& t) { t.FreeWindow(kUpper); },
       [=](Toolkit& t) { t.CastShadow(kUpper); }, "freed, or never given"},
      {"freed twice", [=](Toolkit& t) { t.FreeWindow(kUpper); },
       [=](Toolkit& t) { t.FreeWindow(kUpper); }, "freed, or never given"},
      {"never given", both_shown,
       [](Toolkit& t) { t.SetBodyAttr(WindowId{2}, 0x4F, 0x70); },
       "freed, or never given"},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    FillWithPattern(rig.memory);
    // The table relies on ids being handed out from 0 in the order of making. If that changes, the
    // test stops here and does not misuse the wrong window.
    ASSERT_EQ(MakeOrFail(rig.toolkit, {2, 2, 79, 24}), kLower);
    ASSERT_EQ(MakeOrFail(rig.toolkit, {10, 11, 71, 17}), kUpper);
    c.before(rig.toolkit);
    // Taken after the case's own setup, so that the comparison covers the wrong call alone.
    const auto screen = Snapshot(rig.memory);
    const int shown = rig.toolkit.WindowsOnScreen();
    // The lower window is the one asked, because no setup frees it. Some cases free the upper one,
    // and asking for its rectangle would itself stop a debug build.
    const Rect inner = rig.toolkit.GetInnerRect(kLower);

    EXPECT_DEBUG_DEATH(c.misuse(rig.toolkit), c.message);
    EXPECT_EQ(Snapshot(rig.memory), screen);
    EXPECT_EQ(rig.toolkit.WindowsOnScreen(), shown);
    EXPECT_EQ(rig.toolkit.GetInnerRect(kLower), inner);
  }
}

}  // namespace
}  // namespace kestro

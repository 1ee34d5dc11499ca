/*
 * Checks where text and the cursor land in a video memory of 80 columns and 25 rows. Window writes
 * count from 1 inside the window and are cut at its inner edge; screen writes pass over windows
 * and are cut at the edge of the screen. Centring on the screen, clearing and cursor placement
 * work in the text area, which is the inside of the displayed window, or the whole screen when
 * there is none. A window has to be made and then displayed before it can be written to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// A rig with one framed window shown at the inner rectangle `inner`.
struct ShownWindow {
  explicit ShownWindow(const Rect& inner)
      : window(*rig.toolkit.MakeWindow(inner, kTestColours, {})) {
    rig.toolkit.DisplayWindow(window);
  }
  // Has to stay declared before `window`, whose initializer already calls the toolkit in it.
  ToolkitRig rig;
  WindowId window;
};

TEST(ToolkitTextTest, WindowWriteIsCutAtTheRightInnerEdge) {
  ShownWindow shown({10, 11, 19, 13});  // 10 columns, 3 rows
  Toolkit& toolkit = shown.rig.toolkit;
  toolkit.WindowWrite(shown.window, "0123456789ABC", 2, 4, 0x2F);
  // Interior row 2, column 4 is screen row 12, column 13. Seven columns remain up to 19, so
  // "0123456" fits after three blanks, and the frame's 0xB3 in column 20 survives.
  EXPECT_EQ(TextAt(shown.rig.memory, 12, 10, 11), "   0123456\xB3");
  EXPECT_THAT(AttributesIn(shown.rig.memory, {13, 12, 19, 12}),
              ElementsAre(0x2F));
  EXPECT_EQ(shown.rig.memory.Get(20, 12), (Cell{0xB3, 0x1A}));
}

TEST(ToolkitTextTest, WindowWriteOutsideTheInteriorChangesNothing) {
  ShownWindow shown({10, 11, 19, 13});
  const auto before = Snapshot(shown.rig.memory);
  for (const auto& [row, column] :
       {std::pair{0, 1}, {4, 1}, {1, 0}, {1, 11}, {-1, 3}}) {
    shown.rig.toolkit.WindowWrite(shown.window, "X", row, column, 0x4F);
  }
  EXPECT_EQ(Snapshot(shown.rig.memory), before);
}

TEST(ToolkitTextTest, WindowWriteNeedsTheWindowOnTheScreen) {
  ToolkitRig rig;
  const WindowId window =
      *rig.toolkit.MakeWindow({10, 11, 19, 13}, kTestColours, {});
  const auto before = Snapshot(rig.memory);
  // A debug build must die here with this message, in a child process. With NDEBUG the macro
  // simply runs the call, and the snapshot below then proves that nothing was written.
  EXPECT_DEBUG_DEATH(rig.toolkit.WindowWrite(window, "X", 1, 1, 0x4F),
                     "not on the screen");
  EXPECT_DEBUG_DEATH(rig.toolkit.WindowCentre(window, "X", 1, 0x4F),
                     "not on the screen");
  EXPECT_EQ(Snapshot(rig.memory), before);
}

struct CentreCase {
  int length;
  int first_column;  // on the screen; the window's interior starts at 10
  int shown;
};

// The free space is halved and rounded down: 34 characters leave 28, so the text starts at 10 + 14
// = 24, and 61 leave 1, so it starts at 10. Text longer than 62 keeps its beginning and loses its
// end.
TEST(ToolkitTextTest, WindowCentreIndentsOrCutsToTheInnerWidth) {
  // Inner width 62, as the activity window.
  const CentreCase cases[] = {
      {58, 12, 58}, {34, 24, 34}, {44, 19, 44},  {61, 10, 61},
      {62, 10, 62}, {63, 10, 62}, {255, 10, 62}, {1, 40, 1},
  };
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.length);
    ShownWindow shown({10, 11, 71, 17});
    std::string text(static_cast<std::size_t>(c.length), 'x');
    // A distinct first character pins the starting column, also when the end is cut off.
    text.front() = '<';
    shown.rig.toolkit.WindowCentre(shown.window, text, 1, 0x2F);
    const VideoMemory& m = shown.rig.memory;
    EXPECT_EQ(m.Get(c.first_column, 11).character, '<');
    EXPECT_THAT(
        AttributesIn(m, {c.first_column, 11, c.first_column + c.shown - 1, 11}),
        ElementsAre(0x2F));
    // Just past the text there is a blank, or, if the text fills the width, the frame in column
    // 72.
    EXPECT_EQ(m.Get(c.first_column + c.shown, 11).character,
              c.first_column + c.shown == 72 ? 0xB3 : ' ');
  }
}

TEST(ToolkitTextTest, ScreenWriteCrossesWindowsAndStopsAtTheScreenEdge) {
  ShownWindow shown({10, 11, 19, 13});
  Toolkit& toolkit = shown.rig.toolkit;
  // The row comes before the column here, while Get() and Rect take the column first. The text
  // starts inside the window and runs over its frame in column 20.
  toolkit.ScreenWrite("across", 12, 17, 0x4E);
  EXPECT_EQ(TextAt(shown.rig.memory, 12, 17, 6), "across");
  EXPECT_THAT(AttributesIn(shown.rig.memory, {17, 12, 22, 12}),
              ElementsAre(0x4E));

  const auto before = Snapshot(shown.rig.memory);
  toolkit.ScreenWrite("ABCDEFGH", 25, 77, 0x4E);
  auto expected = before;
  for (int column = 77; column <= 80; ++column) {
    // The snapshot runs row by row from index 0, so row 25, column 77 is 24 * 80 + 76 = 1996. A to
    // D fill the columns up to 80; E to H are dropped.
    expected[static_cast<std::size_t>(24 * 80 + column - 1)] =
        Cell{static_cast<std::uint8_t>('A' + column - 77), 0x4E};
  }
  EXPECT_EQ(Snapshot(shown.rig.memory), expected) << "no wrap, no overflow";
  toolkit.ScreenWrite("X", 26, 1, 0x4E);
  toolkit.ScreenWrite("XY", 1, -1, 0x4E);
  EXPECT_EQ(Snapshot(shown.rig.memory), expected);
}

// `row` counts inside the text area, the last two fields on the screen: row 23 of an area that
// starts at row 2 is screen row 24.
struct ScreenCentreCase {
  const char* name;
  Rect text_area;  // the window that makes it, or the whole screen
  int length;
  int row;
  int screen_row;
  int first_column;
};

TEST(ToolkitTextTest, ScreenCentreCentresBetweenTheTextAreaSides) {
  // An odd free column goes to the left here, unlike in WindowCentre(). 27 characters leave 53 of
  // 80 columns, so 27 come before the text and it starts at 28; 47 in a width of 78 leave 31, so
  // it starts at 2 + 16 = 18.
  const ScreenCentreCase cases[] = {
      {"thank-you line", {1, 1, 80, 25}, 27, 12, 12, 28},
      {"header line", {2, 2, 79, 24}, 47, 1, 2, 18},
      {"notice line", {2, 2, 79, 24}, 58, 23, 24, 12},
      {"one character", {1, 1, 80, 25}, 1, 1, 1, 41},
  };
  for (const ScreenCentreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    if (c.text_area != Rect{1, 1, 80, 25}) {
      rig.toolkit.DisplayWindow(
          *rig.toolkit.MakeWindow(c.text_area, kTestColours, {}));
    }
    std::string text(static_cast<std::size_t>(c.length), '=');
    text.front() = '<';
    text.back() = '>';
    rig.toolkit.ScreenCentre(text, c.row, 0x0E);
    EXPECT_EQ(TextAt(rig.memory, c.screen_row, c.first_column, c.length), text);
    EXPECT_NE(rig.memory.Get(c.first_column - 1, c.screen_row).character, '=');
  }
}

TEST(ToolkitTextTest, ClearScreenBlanksTheTextAreaAndHomesTheCursor) {
  ToolkitRig rig;
  rig.toolkit.ScreenWrite(std::string(80, 'x'), 1, 1, 0x05);
  rig.toolkit.ScreenWrite(std::string(80, 'x'), 25, 1, 0x05);
  rig.toolkit.SetCurrentAttr(0x17);
  rig.toolkit.ClearScreen();
  EXPECT_THAT(CharactersIn(rig.memory, {1, 1, 80, 25}), ElementsAre(' '));
  EXPECT_THAT(AttributesIn(rig.memory, {1, 1, 80, 25}), ElementsAre(0x17));

  ShownWindow shown({10, 11, 19, 13});
  // Moves the cursor away from the corner, so that the check for column 10, row 11 shows that
  // ClearScreen() brought it there.
  shown.rig.toolkit.PlaceCursor(3, 2);
  shown.rig.toolkit.SetCurrentAttr(0x4F);
  shown.rig.toolkit.ClearScreen();
  EXPECT_THAT(AttributesIn(shown.rig.memory, {10, 11, 19, 13}),
              ElementsAre(0x4F));
  // Column 9 is the left side of the frame, which clearing must not touch.
  EXPECT_EQ(shown.rig.memory.Get(9, 11), (Cell{0xB3, 0x1A}));
  EXPECT_EQ(shown.rig.memory.cursor().column, 10);
  EXPECT_EQ(shown.rig.memory.cursor().row, 11);
}

TEST(ToolkitTextTest, PlaceCursorCountsInTheTextAreaAndIgnoresOutside) {
  ShownWindow shown({10, 11, 19, 13});
  Toolkit& toolkit = shown.rig.toolkit;
  // The far corner of the area: 10 + 10 - 1 = 19 and 11 + 3 - 1 = 13.
  toolkit.PlaceCursor(10, 3);
  EXPECT_EQ(shown.rig.memory.cursor().column, 19);
  EXPECT_EQ(shown.rig.memory.cursor().row, 13);
  // Each pair lies one step beyond a different side. The cursor must keep its last valid place and
  // not move to the nearest edge, which for (11, 1) would be row 11.
  for (const auto& [column, row] : {std::pair{11, 1}, {1, 4}, {0, 1}, {1, 0}}) {
    toolkit.PlaceCursor(column, row);
    EXPECT_EQ(shown.rig.memory.cursor().column, 19);
    EXPECT_EQ(shown.rig.memory.cursor().row, 13);
  }
}

TEST(ToolkitTextTest, UnderlineCursorGivesTheNormalShapeBack) {
  ToolkitRig rig;
  const WindowId window =
      *rig.toolkit.MakeWindow({10, 11, 19, 13}, kTestColours, {});
  // Set while the window is not yet on the screen; it must take effect by the time the window is
  // displayed.
  rig.toolkit.SetCursorHidden(window);
  rig.toolkit.DisplayWindow(window);
  EXPECT_EQ(rig.memory.cursor().shape, CursorShape::kHidden);
  rig.toolkit.UnderlineCursor();
  EXPECT_EQ(rig.memory.cursor().shape, CursorShape::kUnderline);
}

TEST(ToolkitTextTest, PickAttrFollowsTheDisplayReadByPrepareScreen) {
  ToolkitRig rig(true, true);
  // The first argument is the choice for a colour display, the second for a monochrome one.
  EXPECT_EQ(rig.toolkit.PickAttr(0x0E, 0xFF), 0x0E);
  rig.display.colour = false;
  EXPECT_EQ(rig.toolkit.PickAttr(0x0E, 0xFF), 0x0E) << "not re-read yet";
  rig.toolkit.PrepareScreen();
  EXPECT_EQ(rig.toolkit.PickAttr(0x0E, 0xFF), 0xFF);
  EXPECT_EQ(rig.toolkit.PickAttr(0x2F, 0x07), 0x07);
}

// The windows are laid out on the PC screen; a display's size never sizes
// the memory.
TEST(ToolkitTextTest, PrepareScreenKeepsTheLayoutsSizeWhateverTheDisplays) {
  // One size exceeds the layout both ways, one is a row short and one is smaller both ways.
  for (const auto& [columns, rows] :
       {std::pair{132, 50}, std::pair{80, 24}, std::pair{40, 12}}) {
    SCOPED_TRACE(::testing::Message() << columns << " x " << rows);
    ToolkitRig rig(true, true, columns, rows);
    EXPECT_EQ(rig.memory.columns(), 80);
    EXPECT_EQ(rig.memory.rows(), 25);
    EXPECT_EQ(rig.toolkit.TextArea(), (Rect{1, 1, 80, 25}));
  }
}

}  // namespace
}  // namespace kestro

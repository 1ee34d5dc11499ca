/*
 * Checks the activity screen cell by cell against a map written out by hand, and also when frames
 * go out and what is left once the windows come down. A test starts the screen through ScreenRig,
 * drives it, and then reads the video memory, or the fake display's own copy where it matters what
 * was really sent. Once the start screen is up, time moves only when a test advances the clock, so
 * a progress refresh is held until a frame is due or something else is drawn. Maps are lists of
 * layers painted in order, each covering what lies under it.
 */
#include "screens/activity_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "screens/program_texts.h"
#include "support/console_transcript.h"
#include "support/fake_display.h"
#include "support/toolkit_rig.h"

namespace kestro {
namespace {

using test_support::AttributesIn;
using test_support::CharactersIn;
using test_support::ConsoleTranscript;
using test_support::kFrameMs;
using test_support::Snapshot;
using test_support::TextAt;
using test_support::ToolkitRig;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A toolkit on fake devices with an activity screen on top. The screen is built from the toolkit
// and the console, so it has to stay the last member.
struct ScreenRig {
  explicit ScreenRig(bool visible = true, bool colour = true, int columns = 80,
                     int rows = 25)
      : rig(visible, colour, columns, rows) {}

  // The run's order up to the point where the trim pass starts.
  void StartUp() {
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only StartUp(), not
    // the test that called it. The windows must be built before the start screen can show them.
    ASSERT_TRUE(screen.BuildWindows());
    screen.ShowStartScreen();
  }

  ToolkitRig rig;
  ConsoleTranscript console;
  ActivityScreen screen{rig.toolkit, console};
};

// One piece of the screen map: a text, or one character across a
// rectangle, in an attribute pair.
struct Layer {
  // For a text only the left column and the top row count; the text runs on to the right from
  // there, whatever the right edge says.
  Rect area;
  std::string text;  // empty: `fill` across `area`
  // Read only when `text` is empty; Text() passes 0.
  std::uint8_t fill;
  // The attribute for a colour screen comes first, the one for monochrome second; ExpectScreen()
  // picks one of them for the whole layer.
  AttrPair pair;
};

// The four edges run the full length of their sides, corners included, and the corner characters
// are painted over their ends. Moving the corners to the front would lose them under the edges.
std::vector<Layer> FrameLayers(const Rect& o, AttrPair pair) {
  return {
      {{o.left, o.top, o.right, o.top}, "", 0xCD, pair},
      {{o.left, o.bottom, o.right, o.bottom}, "", 0xCD, pair},
      {{o.left, o.top, o.left, o.bottom}, "", 0xB3, pair},
      {{o.right, o.top, o.right, o.bottom}, "", 0xB3, pair},
      {{o.left, o.top, o.left, o.top}, "", 0xD5, pair},
      {{o.right, o.top, o.right, o.top}, "", 0xB8, pair},
      {{o.left, o.bottom, o.left, o.bottom}, "", 0xD4, pair},
      {{o.right, o.bottom, o.right, o.bottom}, "", 0xBE, pair},
  };
}

// The two end pieces replace the frame's side characters in this row, so a divider has to be added
// after the frame it joins.
std::vector<Layer> DividerLayers(int row, int left, int right, AttrPair pair) {
  return {{{left, row, right, row}, "", 0xC4, pair},
          {{left, row, left, row}, "", 0xC3, pair},
          {{right, row, right, row}, "", 0xB4, pair}};
}

// Takes the row before the column, as TextAt() does, while Rect, Put() and Get() want the column
// first. Text(2, 18, ...) starts in column 18 of row 2.
Layer Text(int row, int column, std::string_view text, AttrPair pair) {
  return {{column, row, column, row}, std::string(text), 0, pair};
}

// Appends at the end, so the added layers cover whatever the map already holds.
void Add(std::vector<Layer>& layers, const std::vector<Layer>& more) {
  layers.insert(layers.end(), more.begin(), more.end());
}

constexpr AttrPair kBackground{0x1F, 0x07};
constexpr AttrPair kBackgroundFrame{0x1A, 0x07};
constexpr AttrPair kActivityBody{0x2F, 0x70};
constexpr AttrPair kActivityFrame{0x21, 0x70};
constexpr AttrPair kTitle{0x21, 0xFF};
constexpr AttrPair kShadow{0x08, 0x08};
constexpr AttrPair kLabel{0x21, 0xFF};
constexpr AttrPair kValue{0x2F, 0xFF};

// The start screen, straight from the screen map.
std::vector<Layer> StartScreenMap() {
  // The first layer fills all 80 x 25 cells, so no cell of the expected screen depends on what a
  // new VideoMemory holds.
  std::vector<Layer> map{{{1, 1, 80, 25}, "", ' ', kBackground}};
  Add(map, FrameLayers({1, 1, 80, 25}, kBackgroundFrame));
  Add(map, DividerLayers(3, 1, 80, kBackgroundFrame));
  Add(map, DividerLayers(23, 1, 80, kBackgroundFrame));
  // Here 0x07 is a character stored in a cell like any other, and the comparison expects to find
  // it on the screen.
  map.push_back(Text(2, 18,
                     "Kestro \x07 Version 3.01 \x07 Compile date (08/01/91)",
                     kBackground));
  // Taken from the program's own texts, so this checks where the notice stands and in which
  // attribute, not its wording.
  map.push_back(Text(24, 12, kNoticeLine, kBackground));
  // The inside of the activity window, columns 10 to 71 and rows 11 to 17. Its frame lies one cell
  // further out on each side. Row 11 holds the status line, row 12 the divider, and rows 14 to 16
  // the labels and values.
  map.push_back({{10, 11, 71, 17}, "", ' ', kActivityBody});
  Add(map, FrameLayers({9, 10, 72, 18}, kActivityFrame));
  Add(map, DividerLayers(12, 9, 72, kActivityFrame));
  // Replaces 17 cells of the frame's top edge, so it has to follow the frame.
  map.push_back(Text(10, 32, " Activity Window ", kTitle));
  // The shadow is the window moved two columns right and one row down: columns 9 to 72 become 11
  // to 74, rows 10 to 18 become 11 to 19. Only the two strips that stick out from under the window
  // are painted.
  map.push_back({{73, 11, 74, 18}, "", ' ', kShadow});
  map.push_back({{11, 19, 74, 19}, "", ' ', kShadow});
  return map;
}

// Trailing blanks belong to the labels and fix where the values start: 22 characters from column
// 14 lead to column 36, and 11 characters from column 49 lead to column 60.
std::vector<Layer> LabelMap() {
  return {Text(14, 14, "     Activity Starts: ", kLabel),
          Text(14, 49, " Reading : ", kLabel),
          Text(15, 14, "      New Log Starts: ", kLabel),
          Text(15, 49, "Trimming : ", kLabel),
          Text(16, 14, "   Currently Reading: ", kLabel),
          Text(16, 49, " Writing : ", kLabel)};
}

// Paints the map into a second memory and compares every cell, character and attribute alike, so a
// blank in the wrong colour fails too. The expected memory takes its size from `actual`; a map
// made for 80 x 25 therefore needs a memory of that size.
void ExpectScreen(const VideoMemory& actual, const std::vector<Layer>& map,
                  bool colour) {
  VideoMemory expected(actual.columns(), actual.rows());
  for (const Layer& layer : map) {
    const std::uint8_t attribute = Pick(layer.pair, colour);
    if (layer.text.empty()) {
      for (int row = layer.area.top; row <= layer.area.bottom; ++row) {
        for (int column = layer.area.left; column <= layer.area.right;
             ++column) {
          expected.Put(column, row, Cell{layer.fill, attribute});
        }
      }
      continue;
    }
    for (std::size_t i = 0; i < layer.text.size(); ++i) {
      expected.Put(layer.area.left + static_cast<int>(i), layer.area.top,
                   Cell{static_cast<std::uint8_t>(layer.text[i]), attribute});
    }
  }
  int mismatches = 0;
  for (int row = 1; row <= actual.rows(); ++row) {
    for (int column = 1; column <= actual.columns(); ++column) {
      const Cell want = expected.Get(column, row);
      const Cell got = actual.Get(column, row);
      // The count goes up only for cells that differ, and goes on past 10 without printing. A
      // wholly wrong screen gives ten detailed lines and then the full number from the check after
      // the loops.
      if (want == got || ++mismatches > 10) continue;
      ADD_FAILURE() << "column " << column << " row " << row << ": want "
                    << int{want.character} << "/" << int{want.attribute}
                    << ", got " << int{got.character} << "/"
                    << int{got.attribute};
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The windows are laid out on the video memory's PC screen, so the
// display's size (an 80 x 24 terminal shows all but the last row) does not
// stop them; only a memory they do not fit on does.
TEST(ActivityScreenTest, BuildWindowsNeedsAMemoryOfEightyByTwentyFive) {
  struct Case {
    int display_columns;
    int display_rows;
    int memory_columns;
    int memory_rows;
    bool built;
  };
  for (const Case c :
       {Case{80, 25, 80, 25, true}, Case{80, 24, 80, 25, true},
        Case{132, 43, 80, 25, true}, Case{40, 12, 80, 25, true},
        Case{80, 25, 79, 25, false}, Case{80, 25, 80, 24, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << "display " << c.display_columns << "x" << c.display_rows
                 << ", memory " << c.memory_columns << "x" << c.memory_rows);
    // The rig gets the display's size; the memory is then resized on its own, so that the two can
    // differ. The last two cases are one column and one row short in the memory, while their
    // display would be large enough.
    ScreenRig s(true, true, c.display_columns, c.display_rows);
    s.rig.memory.Resize(c.memory_columns, c.memory_rows);
    s.rig.toolkit.PrepareScreen();
    // Taken after PrepareScreen(), so a change found later can only come from BuildWindows().
    const auto blank = Snapshot(s.rig.memory);
    EXPECT_EQ(s.screen.BuildWindows(), c.built);
    EXPECT_EQ(Snapshot(s.rig.memory), blank) << "builds draw nothing";
    EXPECT_EQ(s.rig.toolkit.WindowsOnScreen(), 0);
    EXPECT_EQ(s.screen.error_window().has_value(), c.built);
  }
}

TEST(ActivityScreenTest, StartScreenFollowsTheScreenMap) {
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    ScreenRig s(true, colour);
    s.StartUp();
    ExpectScreen(s.rig.memory, StartScreenMap(), colour);
    // The start screen leaves the activity window ready for writing: its body attribute is current
    // and the text area is its inside, without the frame.
    EXPECT_EQ(s.rig.toolkit.CurrentAttr(), colour ? 0x2F : 0x70);
    EXPECT_EQ(s.rig.memory.cursor().shape, CursorShape::kHidden);
    EXPECT_EQ(s.rig.toolkit.TextArea(), (Rect{10, 11, 71, 17}));
  }
}

TEST(ActivityScreenTest, LabelsAndValuesStandInTheirColumns) {
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    ScreenRig s(true, colour);
    s.StartUp();
    s.screen.DrawLabels();
    std::vector<Layer> map = StartScreenMap();
    Add(map, LabelMap());
    ExpectScreen(s.rig.memory, map, colour);  // values still blank

    // Makes a frame due. Without it the refresh would only be kept, and the value fields would
    // still be blank in the comparison.
    s.rig.clock.Advance(kFrameMs);
    s.screen.RefreshProgress(
        Progress{"07/30/91", "08/04/91", "08/09/91", 4294967295u, 12345, 7});
    Add(map,
        {Text(14, 36, "07/30/91", kValue), Text(14, 60, "4294967295", kValue),
         Text(15, 36, "08/04/91", kValue), Text(15, 60, "12345", kValue),
         Text(16, 36, "08/09/91", kValue), Text(16, 60, "7", kValue)});
    ExpectScreen(s.rig.memory, map, colour);
  }
}

TEST(ActivityScreenTest, RefreshTouchesOnlyTheValueFieldsAndWaitsForNothing) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  // No frame is due yet, so these values are held and `before` shows blank fields. The next
  // refresh, after the clock moves, is the one under test.
  s.screen.RefreshProgress(Progress{});
  const auto before = Snapshot(s.rig.memory);
  const auto cursor = s.rig.memory.cursor();
  const int frames = s.rig.display.frames;
  const std::size_t waits = s.rig.clock.waits().size();

  s.rig.clock.Advance(kFrameMs);
  s.screen.RefreshProgress(Progress{"01/02/26", "01/03/26", "01/04/26",
                                    4000000000u, 4000000000u, 4000000000u});

  const auto after = Snapshot(s.rig.memory);
  // Given as left, top, right, bottom: eight columns for a date and ten for a count, each over
  // rows 14 to 16.
  const Rect fields[] = {{36, 14, 43, 16}, {60, 14, 69, 16}};
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Snapshots run row by row from index 0, while rows and columns count from 1. Column 60 of
      // row 14 is 13 * 80 + 59 = 1099.
      const auto i = static_cast<std::size_t>((row - 1) * 80 + column - 1);
      if (fields[0].Contains(column, row) || fields[1].Contains(column, row)) {
        continue;
      }
      ASSERT_EQ(after[i], before[i]) << column << "," << row;
    }
  }
  EXPECT_EQ(TextAt(s.rig.memory, 15, 60, 10), "4000000000");
  EXPECT_EQ(s.rig.memory.cursor(), cursor);
  // Exactly one frame for six changed values, and no wait on the clock for it.
  EXPECT_EQ(s.rig.display.frames, frames + 1);
  EXPECT_EQ(s.rig.clock.waits().size(), waits);
  // Time has not moved since the last frame, so these new counts must not send another.
  s.screen.RefreshProgress(Progress{"01/02/26", "01/03/26", "01/04/26",
                                    4000000001u, 4000000000u, 4000000001u});
  EXPECT_EQ(s.rig.display.frames, frames + 1)
      << "not forced: the next refresh waits for its frame";
}

struct StatusCase {
  std::string text;
  // Screen column of the first character. The status field is 58 columns wide from column 12: 34
  // characters leave 24 free, half of which gives 12 + 12 = 24. With 57 the odd column goes to the
  // right, so the text starts at 12. Longer texts reach out on both sides, 60 starting at 11 and
  // 62 at 10.
  int first_column;
};

TEST(ActivityScreenTest, StatusLineCentresInItsFieldOverThePreviousText) {
  const StatusCase cases[] = {
      {"Opening ACTIVITY.001 for trimming.", 24},
      {"Erasing Activity Log and renaming Temporary.", 19},
      {std::string(57, 'x'), 12},
      {std::string(58, 'x'), 12},
      {std::string(60, 'x'), 11},
      {std::string(62, 'x'), 10},
      {"", 12},
  };
  for (const bool colour : {true, false}) {
    for (const StatusCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.text.size()) + (colour ? " colour" : ""));
      ScreenRig s(true, colour);
      s.StartUp();
      // Fills more than the field, so that it shows which cells the next status clears and which
      // it leaves.
      s.screen.StatusLine(std::string(60, '#'));
      s.screen.StatusLine(c.text);

      // The 60-character text before it stood in columns 11 to 70.
      std::string row = " " + std::string(60, '#') + " ";
      // Index 0 of `row` is column 10, so index 2 is column 12. A text shorter than the field
      // blanks columns 12 to 69 first, and the # in columns 11 and 70 stays. From 58 characters
      // on, the text itself covers the whole field.
      if (c.text.size() < 58) row.replace(2, 58, 58, ' ');
      row.replace(static_cast<std::size_t>(c.first_column - 10), c.text.size(),
                  c.text);
      EXPECT_EQ(TextAt(s.rig.memory, 11, 10, 62), row);
      // One element for 62 cells: the helper gives each different attribute once, so this says the
      // whole row has the same one.
      EXPECT_THAT(AttributesIn(s.rig.memory, {10, 11, 71, 11}),
                  ElementsAre(colour ? 0x2F : 0x70));
      // The frame on both sides must survive even the 62-character text, which fills the row from
      // edge to edge.
      EXPECT_EQ(s.rig.memory.Get(9, 11).character, 0xB3);
      EXPECT_EQ(s.rig.memory.Get(72, 11).character, 0xB3);
    }
  }
}

TEST(ActivityScreenTest, LongStatusTextIsCutToTheInnerWidth) {
  ScreenRig s;
  s.StartUp();
  std::string text(80, 'y');
  // Marks the beginning, to prove that the cut falls at the end of the text.
  text.replace(0, 3, "abc");
  s.screen.StatusLine(text);
  // Reads 64 columns from column 9: the 62 that fit and the frame character on either side.
  EXPECT_EQ(TextAt(s.rig.memory, 11, 9, 64),
            "\xB3" + text.substr(0, 62) + "\xB3");
}

TEST(ActivityScreenTest, TallScreenKeepsTheLayoutInTheTopTwentyFiveRows) {
  ScreenRig s(true, true, 80, 50);
  // Written before StartUp(), so the start screen has old text to clear away.
  s.rig.toolkit.ScreenWrite(std::string(80, 'z'), 40, 1, 0x4F);
  s.StartUp();
  // ExpectScreen() compares a whole memory, so the top 25 rows are copied into one of the size the
  // map describes.
  VideoMemory top(80, 25);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      top.Put(column, row, s.rig.memory.Get(column, row));
    }
  }
  ExpectScreen(top, StartScreenMap(), true);
  EXPECT_THAT(CharactersIn(s.rig.memory, {1, 26, 80, 50}), ElementsAre(' '));
  EXPECT_THAT(AttributesIn(s.rig.memory, {1, 26, 80, 50}), ElementsAre(0x07));
}

TEST(ActivityScreenTest, StartScreenAnimatesOnlyWhenVisible) {
  ScreenRig visible;
  visible.StartUp();
  // Needed beside the next check, because Each() also accepts an empty list.
  EXPECT_FALSE(visible.rig.clock.waits().empty());
  EXPECT_THAT(visible.rig.clock.waits(), Each(10));

  ScreenRig headless(false);
  headless.StartUp();
  EXPECT_THAT(headless.rig.clock.waits(), IsEmpty());
  // Without the animation the drawing must still end in the same cells.
  EXPECT_EQ(Snapshot(headless.rig.memory), Snapshot(visible.rig.memory));
}

TEST(ActivityScreenTest, TearDownGivesBackTheClearedScreenCursorAndAttr) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  s.screen.StatusLine("Trimming.");
  // The argument becomes the current attribute for what is written later. The cleared cells do not
  // take it; they are 0x07.
  s.screen.TearDownWindows(0x17);

  EXPECT_EQ(s.rig.toolkit.WindowsOnScreen(), 0);
  EXPECT_THAT(CharactersIn(s.rig.memory, {1, 1, 80, 25}), ElementsAre(' '));
  EXPECT_THAT(AttributesIn(s.rig.memory, {1, 1, 80, 25}), ElementsAre(0x07));
  EXPECT_EQ(s.rig.memory.cursor(),
            (CursorState{1, 1, CursorShape::kUnderline}));
  EXPECT_EQ(s.rig.toolkit.CurrentAttr(), 0x17);
  EXPECT_EQ(s.rig.toolkit.TextArea(), (Rect{1, 1, 80, 25}));
}

TEST(ActivityScreenTest, WindowStepsAfterAnErrorLeaveCursorAndAttrAlone) {
  ScreenRig s;
  s.StartUp();
  s.screen.CloseWindowsAfterError();
  EXPECT_EQ(s.rig.toolkit.WindowsOnScreen(), 0);
  EXPECT_THAT(AttributesIn(s.rig.memory, {1, 1, 80, 25}), ElementsAre(0x07));
  // StartUp() left 0x2F as the current attribute. This way of closing takes no attribute from its
  // caller, and 0x07 is what stands afterwards.
  EXPECT_EQ(s.rig.toolkit.CurrentAttr(), 0x07);
  EXPECT_FALSE(s.screen.activity_window().has_value());
  EXPECT_FALSE(s.screen.background_window().has_value());
  // Stops the test here if the window is gone, since the next check dereferences the optional.
  ASSERT_TRUE(s.screen.error_window().has_value());
  EXPECT_EQ(s.rig.toolkit.GetInnerRect(*s.screen.error_window()),
            (Rect{18, 6, 62, 6}))
      << "the error window is kept";
}

// Memory can run out while the start screen is drawn, and the stop then
// takes the windows down from wherever the drawing got to: what reached the
// screen leaves it, the rest is only freed.
struct CutShortCase {
  const char* name;
  // Runs after BuildWindows() and brings the screen to the point where the drawing stopped.
  std::function<void(ScreenRig&)> start;
  int shown;  // windows on the screen when the drawing stopped
};

TEST(ActivityScreenTest, WindowStepsAfterAStartScreenCutShortTakeDownWhatIsUp) {
  const CutShortCase cases[] = {
      {"before any window", [](ScreenRig&) {}, 0},
      {"after the background window",
       [](ScreenRig& s) {
         s.rig.toolkit.ClearScreen();
         s.rig.toolkit.DisplayWindow(*s.screen.background_window());
       },
       1},
      {"in the activity window's opening",
       [](ScreenRig& s) {
         // Throws from the first frame sent while both windows count as being on the screen, which
         // is before the opening has finished.
         s.rig.display.on_frame = [&](const VideoMemory&) {
           if (s.rig.toolkit.WindowsOnScreen() == 2) throw std::bad_alloc();
         };
         EXPECT_THROW(s.screen.ShowStartScreen(), std::bad_alloc);
         // Has to go before the windows are closed: a frame sent while both are still up would
         // throw again, this time out of CloseWindowsAfterError().
         s.rig.display.on_frame = nullptr;
       },
       2},
  };
  for (const CutShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig s;
    ASSERT_TRUE(s.screen.BuildWindows());
    c.start(s);
    // Proves that the case really stopped where it says, before the closing is judged.
    ASSERT_EQ(s.rig.toolkit.WindowsOnScreen(), c.shown);
    s.screen.CloseWindowsAfterError();
    EXPECT_EQ(s.rig.toolkit.WindowsOnScreen(), 0);
    EXPECT_THAT(CharactersIn(s.rig.memory, {1, 1, 80, 25}), ElementsAre(' '));
    EXPECT_THAT(AttributesIn(s.rig.memory, {1, 1, 80, 25}), ElementsAre(0x07));
    EXPECT_FALSE(s.screen.activity_window().has_value());
    EXPECT_FALSE(s.screen.background_window().has_value());
  }
}

TEST(ActivityScreenTest, ClosingScreenHoldsOnlyTheThankYouLine) {
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    ScreenRig s(true, colour);
    s.StartUp();
    s.screen.TearDownWindows(0x07);
    // A value the console never holds, so that a closing screen which sends no frame is not
    // mistaken for an empty console.
    std::string console_at_last_frame = "unset";
    CursorState cursor_at_last_frame;
    // Each frame overwrites the notes of the one before; after the call they describe the last
    // frame sent.
    s.rig.display.on_frame = [&](const VideoMemory& screen) {
      console_at_last_frame = s.console.text;
      cursor_at_last_frame = screen.cursor();
    };
    s.screen.ShowClosingScreen();

    ExpectScreen(s.rig.memory,
                 {{{1, 1, 80, 25}, "", ' ', {0x07, 0x07}},
                  Text(12, 28, "Thank you for using Kestro!", {0x0E, 0xFF})},
                 colour);
    EXPECT_EQ(s.rig.memory.cursor(),
              (CursorState{1, 13, CursorShape::kUnderline}));
    EXPECT_EQ(console_at_last_frame, "") << "shown before the console text";
    EXPECT_EQ(cursor_at_last_frame.row, 13);
    // The line break is all the console gets; the thanks themselves stand only in the video
    // memory.
    EXPECT_EQ(s.console.text, "\n");
  }
}

TEST(ActivityScreenTest, HeadlessClosingScreenPrintsNothing) {
  ScreenRig s(false);
  s.StartUp();
  s.screen.TearDownWindows(0x07);
  s.screen.ShowClosingScreen();
  // The line is drawn in memory even where nobody sees it, but the console does not get the line
  // break of the visible case.
  EXPECT_EQ(TextAt(s.rig.memory, 12, 28, 27), "Thank you for using Kestro!");
  EXPECT_EQ(s.console.text, "");
}

// Between two frames a refresh only keeps its values; whatever is drawn
// next, and the next frame, find the fields as the last refresh left them.
// The rig's time stands still, so no frame is due until the test moves it.
TEST(ActivityScreenRefreshTest, RefreshesWaitForAFrameOrTheNextDrawing) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  Progress progress;
  progress.lines_read = 41;
  s.screen.RefreshProgress(progress);
  // A held refresh has not even reached the video memory, let alone the display.
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 2), "  ");
  progress.lines_read = 42;
  s.screen.RefreshProgress(progress);
  progress.lines_read = 43;  // changed after the refresh: not shown
  s.screen.StatusLine("Erasing Activity Log and renaming Temporary.");
  // The second refresh replaced the first, so 41 never shows. The 43 set after it changes only the
  // test's own variable, because the screen kept its own values.
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 3), "42 ");
  EXPECT_EQ(TextAt(s.rig.memory, 14, 36, 8), "00/00/00");

  // StatusLine() wrote the held values once. This new refresh is held in its turn, so 42 still
  // stands; 45 then replaces 44 before anything has drawn it.
  progress.lines_read = 44;
  s.screen.RefreshProgress(progress);
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 2), "42");
  s.rig.clock.Advance(kFrameMs);
  progress.lines_read = 45;
  s.screen.RefreshProgress(progress);
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 2), "45");
}

TEST(ActivityScreenRefreshTest, TakingTheWindowsDownWritesAHeldRefreshFirst) {
  ScreenRig s;
  s.StartUp();
  Progress progress;
  progress.lines_written = 7;
  s.screen.RefreshProgress(progress);
  s.rig.clock.Advance(kFrameMs);
  std::string written_before_removal;
  s.rig.display.on_frame = [&](const VideoMemory& screen) {
    // Keeps the first frame only. TextAt() gives one character, even if it is a blank, so the
    // string is no longer empty after that. The later frames, with the windows gone, cannot
    // overwrite it.
    if (written_before_removal.empty()) {
      written_before_removal = TextAt(screen, 16, 60, 1);
    }
  };
  s.screen.CloseWindowsAfterError();
  EXPECT_EQ(written_before_removal, "7");
}

// A log of more than four billion lines: the counters do not wrap at 32
// bits, and ten digits still fit the field.
TEST(ActivityScreenRefreshTest, CountersPastThirtyTwoBitsShowAllTenDigits) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  Progress progress;
  // In 32 bits this would wrap to 4400000002 - 4294967296 = 105032706, and the trimmed count to
  // 105032704.
  progress.lines_read = 4'400'000'002;
  progress.lines_trimmed = 4'400'000'000;
  progress.lines_written = 2;
  s.screen.RefreshProgress(progress);
  // Brings the held counts onto the screen without moving the clock.
  s.screen.StatusLine("Erasing Activity Log and renaming Temporary.");
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 10), "4400000002");
  EXPECT_EQ(TextAt(s.rig.memory, 15, 60, 10), "4400000000");
  EXPECT_EQ(TextAt(s.rig.memory, 16, 60, 1), "2");
}

// The next of several logs starts with blank fields: its shorter counts
// and its dates show alone, with no digit of the last log's standing, and
// the same values as the last log's are written again, not taken as shown.
TEST(ActivityScreenRefreshTest, ClearedFieldsShowTheNextLogsFiguresAlone) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  s.screen.RefreshProgress(
      Progress{"07/30/91", "08/04/91", "08/09/91", 4294967295u, 12345, 7});
  s.screen.StatusLine("Erasing Activity Log and renaming Temporary.");
  // Blanks the fields straight away, with no frame due and no other drawing needed.
  s.screen.ClearProgress();
  for (const int row : {14, 15, 16}) {
    EXPECT_EQ(TextAt(s.rig.memory, row, 36, 8), std::string(8, ' ')) << row;
    EXPECT_EQ(TextAt(s.rig.memory, row, 60, 10), std::string(10, ' ')) << row;
  }
  // The middle date and the last two counts are the same as before. A screen that skipped values
  // it believed to be showing already would leave those three fields blank.
  s.screen.RefreshProgress(
      Progress{"00/00/00", "08/04/91", "00/00/00", 12, 12345, 7});
  s.screen.StatusLine("Reading the old Activity Log [ACTIVITY.002]");
  EXPECT_EQ(TextAt(s.rig.memory, 14, 36, 8), "00/00/00");
  // Counts start at the left of their ten columns, so the check includes the blanks where
  // 4294967295 had its other digits.
  EXPECT_EQ(TextAt(s.rig.memory, 14, 60, 10), "12        ");
  EXPECT_EQ(TextAt(s.rig.memory, 15, 36, 8), "08/04/91");
  EXPECT_EQ(TextAt(s.rig.memory, 15, 60, 10), "12345     ");
  EXPECT_EQ(TextAt(s.rig.memory, 16, 60, 10), "7         ");
}

// The rig's time stands still after the start screen's last frame, so no
// unforced frame is due: what a person sees of a status is what was sent.
TEST(ActivityScreenStatusTest, StatusGoesOutAtOnceWithTheHeldFigures) {
  ScreenRig s;
  s.StartUp();
  s.screen.DrawLabels();
  Progress progress;
  progress.lines_read = 42;
  progress.lines_trimmed = 40;
  progress.lines_written = 2;
  s.screen.RefreshProgress(progress);
  // Reads the display's copy, which holds what has been sent, not the memory, which may be ahead
  // of it.
  ASSERT_EQ(TextAt(s.rig.display.screen, 14, 60, 2), "  ") << "held";

  const int frames = s.rig.display.frames;
  s.screen.StatusLine("Writing the new Activity Log [ACTIVITY.001]");
  // The status forces its frame although none is due, and that single frame carries the held
  // figures as well.
  EXPECT_EQ(s.rig.display.frames, frames + 1);
  EXPECT_EQ(TextAt(s.rig.display.screen, 11, 19, 43),
            "Writing the new Activity Log [ACTIVITY.001]");
  EXPECT_EQ(TextAt(s.rig.display.screen, 14, 60, 2), "42");
  EXPECT_EQ(TextAt(s.rig.display.screen, 16, 60, 1), "2");
}

// A wait names what it waits for, and then how long it has waited, within
// the status field: a long text gives way to the seconds.
TEST(ActivityScreenStatusTest, WaitShowsItsSecondsAtOnce) {
  const std::string lock_text =
      "Waiting for another Kestro run in this directory.";
  // `shown` must fit in 58 columns. The 49-character lock text with " 600 s" makes 55 and stays
  // whole. For 70 n's, " 123 s" takes 6, so 52 are left; for 58 n's, " 7 s" takes 4, so 54 are
  // left.
  const struct {
    std::string text;
    int seconds;
    std::string shown;
  } cases[] = {
      {lock_text, 1, lock_text + " 1 s"},
      {lock_text, 12, lock_text + " 12 s"},
      {lock_text, 600, lock_text + " 600 s"},
      {std::string(58, 'n'), 7, std::string(54, 'n') + " 7 s"},
      {std::string(70, 'n'), 123, std::string(52, 'n') + " 123 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ScreenRig s;
    s.StartUp();
    s.screen.Waiting(c.text);
    EXPECT_NE(
        TextAt(s.rig.display.screen, 11, 10, 62).find(c.text.substr(0, 40)),
        std::string::npos)
        << "sent at once";
    s.screen.StillWaiting(c.seconds);
    ASSERT_LE(c.shown.size(), 58u);
    // The 58 columns of the status field begin at column 12.
    const int column = 12 + (58 - static_cast<int>(c.shown.size())) / 2;
    EXPECT_EQ(TextAt(s.rig.display.screen, 11, column,
                     static_cast<int>(c.shown.size())),
              c.shown);
  }
}

// Only a wait that goes on is counted: before one, and once another status
// took its place, the seconds change nothing. Where nobody sees the screen,
// the wait is one line on the echo and its seconds add nothing to it.
TEST(ActivityScreenStatusTest, SecondsBelongToTheWaitThatGoesOn) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible" : "headless");
    // Built by hand because ScreenRig has no echo to pass on.
    ToolkitRig rig(visible, true, 80, 25);
    ConsoleTranscript console;
    ConsoleTranscript echo;
    ActivityScreen screen(rig.toolkit, console, &echo);
    ASSERT_TRUE(screen.BuildWindows());
    screen.ShowStartScreen();
    screen.StatusLine("Opening ACTIVITY.001 for trimming.");
    const auto before = Snapshot(rig.memory);
    screen.StillWaiting(3);
    EXPECT_EQ(Snapshot(rig.memory), before) << "no wait yet";

    screen.Waiting("Waiting for a node.");
    screen.StillWaiting(1);
    screen.StillWaiting(2);
    // The second count replaces the first and does not follow it: 19 characters and " 2 s" make
    // 23, centred from column 12 + 17 = 29. The memory gets this headless too.
    EXPECT_EQ(TextAt(rig.memory, 11, 29, 23), "Waiting for a node. 2 s");
    // The opening status before the wait is missing here, so a plain status does not go to the
    // echo.
    EXPECT_EQ(echo.text, visible ? "" : "Waiting for a node.\n");

    screen.StatusLine("Reading the old Activity Log [ACTIVITY.001]");
    const auto after = Snapshot(rig.memory);
    screen.StillWaiting(4);
    EXPECT_EQ(Snapshot(rig.memory), after) << "the wait is over";
    EXPECT_EQ(console.text, "");
  }
}

}  // namespace
}  // namespace kestro

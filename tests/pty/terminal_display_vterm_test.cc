/*
 * Draws frames through the display code onto a pseudo-terminal and compares what an emulated
 * terminal then shows with the video memory, cell by cell. Each test puts a TerminalDisplay on the
 * terminal end and a FramePresenter on the display, presents a VideoMemory, and calls ShowOn
 * before it looks at the screen. A first frame covers the characters and attributes; later frames
 * check changes and resizes. The display shares the fixture's events object, through which a test
 * asks for a redraw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/fake_clock.h"
#include "support/pty_pair.h"
#include "support/vterm_screen.h"
#include "terminal/cp437.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_events.h"
#include "toolkit/frame_presenter.h"
#include "toolkit/video_memory.h"

namespace kestro {
namespace {

using test_support::PtyPair;
using test_support::ScreenCell;
using test_support::VtermScreen;

// The PC keeps blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps those
// bits: PC blue 1 becomes ANSI 4, and 5 stays 5.
constexpr int kAnsiFromPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a terminal should show a cell of the given attribute in colour.
void ExpectColours(const ScreenCell& shown, std::uint8_t attribute) {
  // Plain grey on black is expected as the terminal's own default colours. The whole byte must
  // match: 0x87 blinks, so it is expected with explicit colours 7 and 0.
  if (attribute == 0x07) {
    EXPECT_EQ(shown.foreground, std::nullopt);
    EXPECT_EQ(shown.background, std::nullopt);
  } else {
    // Bit 3 is intensity and moves the colour into the bright range. 0x4F gives foreground 7 + 8 =
    // 15 and background 4, which is ANSI 1.
    const int foreground = attribute & 0x0F;
    EXPECT_EQ(shown.foreground,
              kAnsiFromPc[foreground & 7] + (foreground & 8 ? 8 : 0));
    EXPECT_EQ(shown.background, kAnsiFromPc[(attribute >> 4) & 7]);
  }
  EXPECT_EQ(shown.blink, (attribute & 0x80) != 0);
  EXPECT_FALSE(shown.reverse);
}

// The same without colour: a monochrome adapter's reading of the byte,
// with reverse video where it would blink.
void ExpectMonochrome(const ScreenCell& shown, std::uint8_t attribute) {
  const int ink = attribute & 7;
  const bool blink = (attribute & 0x80) != 0;
  EXPECT_EQ(shown.foreground, std::nullopt);
  EXPECT_EQ(shown.background, std::nullopt);
  // With ink 0 the background decides: 0x70 is reverse, while 0x00 and 0x80 are not. With other
  // inks reverse stands for the blink bit, so 0x87 is reverse and 0x07 is not.
  EXPECT_EQ(shown.reverse, ink == 0 ? (attribute >> 4 & 7) == 7 : blink);
  EXPECT_EQ(shown.underline, ink == 1);
  EXPECT_EQ(shown.bold, (attribute & 0x08) != 0);
  EXPECT_FALSE(shown.blink);
}

class TerminalDisplayVtermTest : public ::testing::Test {
 protected:
  // Every cell the terminal shows against the video memory.
  void ExpectScreenShows(const VideoMemory& memory, bool colour) {
    // Memory and terminal may differ in size after a resize; the part they share is compared.
    const int columns = std::min(memory.columns(), screen_.columns());
    const int rows = std::min(memory.rows(), screen_.rows());
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        SCOPED_TRACE(::testing::Message()
                     << "column " << column << ", row " << row);
        const Cell cell = memory.Get(column, row);
        const ScreenCell shown = screen_.CellAt(column, row);
        EXPECT_EQ(shown.text, Cp437Glyph(cell.character));
        if (colour) {
          ExpectColours(shown, cell.attribute);
        } else {
          ExpectMonochrome(shown, cell.attribute);
        }
        // One wrong cell is enough, as a shifted screen would otherwise report up to 2000.
        // HasFailure also counts failures from earlier in the same test.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }

  // Every character code, and every attribute, somewhere on an 80 x 25
  // screen with a hidden cursor, presented and shown.
  VideoMemory ShowEverything(FramePresenter& frames) {
    VideoMemory memory(80, 25);
    for (int row = 1; row <= memory.rows(); ++row) {
      for (int column = 1; column <= memory.columns(); ++column) {
        // The index runs from 0 to 1999. Its low byte is the character, and 7/8 of it the
        // attribute, which climbs by 0 or 1 and so skips no value. Index 300 gives character 44
        // and attribute 262 - 256 = 6. A character comes back 256 cells later with an attribute
        // 224 further on, so no pair occurs twice on the screen.
        const int index = (row - 1) * memory.columns() + column - 1;
        memory.Put(column, row,
                   {static_cast<std::uint8_t>(index),
                    static_cast<std::uint8_t>(index * 7 / 8)});
      }
    }
    memory.SetCursor({1, 1, CursorShape::kHidden});
    frames.Present(memory, true);
    pty_.ShowOn(screen_);
    return memory;
  }

  // The two sizes must agree, here and after each resize, or the emulator would place the output
  // differently from what the display reckoned with.
  PtyPair pty_{80, 25};
  VtermScreen screen_{80, 25};
  TerminalEvents events_;
  test_support::FakeClock clock_{2026, 3, 14};
};

TEST_F(TerminalDisplayVtermTest, ShowsEveryCharacterAndAttribute) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    // Both passes share one screen, so the colour pass must not leave cells that the monochrome
    // pass could be credited with.
    screen_.Reset();
    TerminalDisplay display(pty_.terminal_fd(), colour, &events_);
    FramePresenter frames(display, clock_);
    VideoMemory memory = ShowEverything(frames);
    ExpectScreenShows(memory, colour);
    EXPECT_FALSE(screen_.cursor_visible());
    EXPECT_FALSE(screen_.alternate_screen());
    EXPECT_TRUE(screen_.PenIsDefault()) << "a frame ends in default colours";
  }
}

TEST_F(TerminalDisplayVtermTest, LaterFramesKeepTheScreenEqualToTheMemory) {
  TerminalDisplay display(pty_.terminal_fd(), true, &events_);
  FramePresenter frames(display, clock_);
  VideoMemory memory = ShowEverything(frames);

  // A framed box in another colour, a status text, the last column and the
  // bottom-right cell, over what is there.
  for (int column = 10; column <= 71; ++column) {
    memory.Put(column, 10, {0xCD, 0x21});
    memory.Put(column, 18, {0xCD, 0x21});
    for (int row = 11; row <= 17; ++row) memory.Put(column, row, {' ', 0x2F});
  }
  const std::string status = "Opening ACTIVITY.001 for trimming.";
  for (std::size_t i = 0; i < status.size(); ++i) {
    // The 34 characters fill columns 24 to 57, leaving 14 columns of the box on either side.
    memory.Put(24 + static_cast<int>(i), 11,
               {static_cast<std::uint8_t>(status[i]), 0x2F});
  }
  // These two cells follow each other in reading order across the line end, so a wrong idea of
  // where the cursor stands after column 80 would misplace the S.
  memory.Put(80, 3, {'E', 0x4F});
  memory.Put(1, 4, {'S', 0x07});
  // A terminal that wrapped after this cell would scroll, and every row would then fail the
  // comparison.
  memory.Put(80, 25, {0xBE, 0x1A});
  memory.SetCursor({1, 13, CursorShape::kUnderline});
  frames.Present(memory, true);
  pty_.ShowOn(screen_);
  ExpectScreenShows(memory, true);
  EXPECT_TRUE(screen_.Contains(status));
  EXPECT_TRUE(screen_.cursor_visible());
  EXPECT_EQ(screen_.cursor_column(), 1);
  EXPECT_EQ(screen_.cursor_row(), 13);
}

TEST_F(TerminalDisplayVtermTest, AfterAResizeTheWholeScreenIsDrawnAgain) {
  TerminalDisplay display(pty_.terminal_fd(), true, &events_);
  FramePresenter frames(display, clock_);
  VideoMemory memory = ShowEverything(frames);

  // A terminal that shrinks keeps stray text of its own; a new frame must
  // not trust what it showed before.
  pty_.Resize(60, 20);
  screen_.Resize(60, 20);
  screen_.Feed("\x1b[H\x1b[2Jstray text");
  // The memory has not changed since the last frame, so a frame of differences alone would leave
  // the stray text standing.
  events_.RequestRedraw();
  frames.Present(memory, true);
  pty_.ShowOn(screen_);
  EXPECT_EQ(display.Columns(), 60);
  EXPECT_EQ(display.Rows(), 20);
  ExpectScreenShows(memory, true);

  pty_.Resize(100, 30);
  screen_.Resize(100, 30);
  events_.RequestRedraw();
  frames.Present(memory, true);
  pty_.ShowOn(screen_);
  ExpectScreenShows(memory, true);
  // Beyond the memory the terminal is blank.
  for (int row = 1; row <= 30; ++row) {
    // Rows 1 to 25 are checked from column 81, the rows below from column 1.
    for (int column = row > 25 ? 1 : 81; column <= 100; ++column) {
      ASSERT_EQ(screen_.CellAt(column, row).text, " ")
          << "column " << column << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace kestro

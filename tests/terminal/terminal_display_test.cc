/*
 * Checks the exact bytes a terminal display sends for a frame of PC video memory. A test fills a
 * memory with cells, a presenter draws it through the display into a pipe, and the test reads the
 * pipe back and compares escape sequences. The display remembers what it has sent, so the expected
 * bytes depend on the frames before, and most tests first send and discard the clearing frame. The
 * fixture's clock drives throttling, and its events object carries redraw requests in and the
 * state of the screen out.
 */
#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "support/fake_clock.h"
#include "terminal/terminal_events.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminfo_entry.h"
#include "toolkit/frame_presenter.h"
#include "toolkit/video_memory.h"

namespace kestro {
namespace {

// The rendition is reset before the erase because many terminals fill erased cells with the
// current background colour.
constexpr char kClear[] = "\x1b[0m\x1b[2J";
constexpr char kHide[] = "\x1b[?25l";
constexpr char kShow[] = "\x1b[?25h";
constexpr char kReset[] = "\x1b[0m";
constexpr char kWhiteOnBlue[] = "\x1b[0;97;44m";  // attribute 0x1F
constexpr char kYellowOnRed[] = "\x1b[0;93;41m";  // attribute 0x4E

// With the cursor hidden, a frame ends without a closing cursor move, so the expected bytes are
// those of the cells alone.
constexpr CursorState kHiddenCursor{1, 1, CursorShape::kHidden};

// A display writing into a pipe, which has no window size, so the display
// takes the PC screen's 80 x 25, and the frames that bring it up to date.
// Time stands still until a test moves it.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  // O_NONBLOCK applies to both ends. The write end stays open during a test, so a blocking read of
  // the drained pipe would wait forever.
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  // The display gets the address of events_, which belongs to the fixture and so outlives a
  // display local to a test body.
  TerminalDisplay MakeDisplay(bool colour = true,
                              TerminalGlyphs glyphs = TerminalGlyphs::Utf8()) {
    return TerminalDisplay(fds_[1], colour, &events_, std::move(glyphs));
  }

  // Everything written since the last call.
  std::string Sent() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // Ends when read() returns -1 because the pipe is empty, or 0 at end of file. A frame longer
    // than the buffer is gathered over several reads.
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // The first frame clears the screen; tests of later frames start after
  // it, from a blank memory whose cursor is hidden.
  VideoMemory AfterFirstFrame(FramePresenter& frames, int columns, int rows) {
    VideoMemory memory(columns, rows);
    memory.SetCursor(kHiddenCursor);
    PresentFirstFrame(frames, memory);
    return memory;
  }
  // Takes the caller's memory, so cells put before the call count as already sent afterwards. The
  // bytes are read and dropped, which leaves the pipe empty for the frame under test.
  void PresentFirstFrame(FramePresenter& frames, VideoMemory& memory) {
    frames.Present(memory, true);
    Sent();
  }

  int fds_[2] = {-1, -1};
  TerminalEvents events_;
  test_support::FakeClock clock_{2026, 3, 14};
};

TEST_F(TerminalDisplayTest, TakesThePcScreenSizeWhenTheTerminalTellsNone) {
  TerminalDisplay display = MakeDisplay();
  EXPECT_TRUE(display.Visible());
  EXPECT_EQ(display.Columns(), 80);
  EXPECT_EQ(display.Rows(), 25);
}

TEST_F(TerminalDisplayTest, FirstFrameClearsAndSendsOnlyNonBlankCells) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory(4, 2);
  memory.SetCursor(kHiddenCursor);
  memory.Put(2, 1, {'A', 0x1F});
  memory.Put(3, 1, {'B', 0x1F});
  memory.Put(1, 2, {0x07, 0x4E});
  frames.Present(memory, true);
  // Put() takes the column first, while the escape sequence has the row first: column 2, row 1 is
  // "1;2H". A column of 1 is left out, so column 1 of row 2 is "2H". The blank cells between B and
  // the bullet cost nothing but that move.
  EXPECT_EQ(Sent(), std::string(kClear) + kHide + "\x1b[1;2H" + kWhiteOnBlue +
                        "AB" + "\x1b[2H" + kYellowOnRed + "•" + kReset);
  EXPECT_FALSE(memory.AnyDamage());
}

TEST_F(TerminalDisplayTest, LaterFramesSendOnlyTheCellsThatChanged) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory(10, 3);
  memory.SetCursor(kHiddenCursor);
  for (int column = 1; column <= 10; ++column)
    memory.Put(column, 2, {'x', 0x1F});
  PresentFirstFrame(frames, memory);

  memory.Put(4, 2, {'y', 0x1F});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[2;4H") + kWhiteOnBlue + "y" + kReset);

  // Damage over cells that still hold what was sent sends nothing at all.
  memory.DamageAll();
  // Damage only marks cells to look at. The display still compares them with what it last sent, so
  // a fully damaged but unchanged memory produces no bytes, not even a reset.
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalDisplayTest, SendsARenditionOnlyWhenTheAttributeChanges) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 8, 1);
  const Cell cells[] = {{'a', 0x1F}, {'b', 0x1F}, {'c', 0x4E},
                        {'d', 0x4E}, {'e', 0x07}, {'f', 0x1F}};
  for (int i = 0; i < 6; ++i) memory.Put(i + 1, 1, cells[i]);
  frames.Present(memory, true);
  // Attribute 0x07 is sent as the plain reset, so "e" needs no colour codes. The closing reset is
  // there because "f" leaves white on blue in force.
  EXPECT_EQ(Sent(), std::string("\x1b[H") + kWhiteOnBlue + "ab" + kYellowOnRed +
                        "cd" + kReset + "e" + kWhiteOnBlue + "f" + kReset);
}

TEST_F(TerminalDisplayTest, MovesTheCursorTheShortWay) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 80, 4);
  memory.Put(2, 1, {'a', 0x07});
  memory.Put(3, 1, {'b', 0x07});  // right after: no move
  memory.Put(5, 1, {'c', 0x07});  // two cells on: forward
  memory.Put(6, 3, {'d', 0x07});  // same column, two rows down
  memory.Put(1, 4, {'e', 0x07});  // elsewhere: absolute
  frames.Present(memory, true);
  // After "b" the cursor is in column 4, so "c" in column 5 is one step forward. After "c" it is
  // in column 6, right above "d", so two steps down suffice. No reset closes the frame, since 0x07
  // is already the reset rendition.
  EXPECT_EQ(Sent(), std::string("\x1b[1;2H") + kReset + "ab" + "\x1b[C" + "c" +
                        "\x1b[2B" + "d" + "\x1b[4H" + "e");
}

TEST_F(TerminalDisplayTest, PlacesTheCursorAnewAfterTheLastColumn) {
  // A terminal holds its cursor in the last column until the next glyph, so
  // no relative move can start from there.
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory(80, 2);
  PresentFirstFrame(frames, memory);
  memory.Put(79, 1, {'y', 0x07});
  memory.Put(80, 1, {'z', 0x07});
  // The memory wants the cursor on the cell just drawn. Counting "z" as an ordinary advance would
  // put it in column 81 and suggest one step back, which lands in column 79 on a terminal still
  // holding at 80; hence the absolute move.
  memory.SetCursor({80, 1, CursorShape::kUnderline});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[1;79H") + kReset + "yz" + "\x1b[1;80H");
}

TEST_F(TerminalDisplayTest, ShowsTheCursorOnlyWhileTheMemoryShowsIt) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory(10, 5);
  memory.SetCursor({3, 4, CursorShape::kUnderline});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string(kClear) + "\x1b[4;3H" + kShow);

  memory.SetCursor({3, 4, CursorShape::kHidden});
  frames.Present(memory, true);
  // Hiding needs no move, and hiding again sends nothing.
  EXPECT_EQ(Sent(), kHide);

  memory.SetCursor({3, 4, CursorShape::kHidden});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), "");

  memory.SetCursor({1, 5, CursorShape::kUnderline});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[5H") + kShow);

  // A cell drawn elsewhere takes the cursor along; it is put back.
  memory.Put(8, 2, {'k', 0x07});
  frames.Present(memory, true);
  // The reset before "k" is sent although no colour was in force: a frame states the rendition of
  // its first cell anew. The cursor is already visible, so putting it back takes a move without
  // another show sequence.
  EXPECT_EQ(Sent(), std::string("\x1b[2;8H") + kReset + "k" + "\x1b[5H");
}

TEST_F(TerminalDisplayTest, ThrottlesUnforcedFramesToSixtyASecond) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 10, 2);

  memory.Put(1, 1, {'1', 0x07});
  // Sixty frames a second leave about 16.7 ms between frames, so 10 ms is too early and 17 ms is
  // enough.
  clock_.Advance(10);
  frames.Present(memory, false);
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(memory.AnyDamage()) << "a skipped frame keeps its damage";

  memory.Put(2, 1, {'2', 0x07});
  clock_.Advance(7);  // 17 ms after the last frame
  frames.Present(memory, false);
  // Both cells go out together: "1" was kept as damage by the skipped frame and "2" was added
  // since.
  EXPECT_EQ(Sent(), std::string("\x1b[H") + kReset + "12");

  memory.Put(3, 1, {'3', 0x07});
  clock_.Advance(1);
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[1;3H") + kReset + "3")
      << "a forced frame goes out at once";
}

TEST_F(TerminalDisplayTest, RedrawRequestSendsTheWholeScreenAgain) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory(3, 2);
  memory.SetCursor({2, 2, CursorShape::kUnderline});
  memory.Put(1, 1, {'r', 0x1F});
  memory.Put(3, 2, {0xCD, 0x1F});
  PresentFirstFrame(frames, memory);

  // Nothing in the memory has changed since the first frame, so without the request the next frame
  // would send nothing. The request makes the display forget what it sent and start again from a
  // clear.
  events_.RequestRedraw();
  frames.Present(memory, true);
  // The memory is 3 columns wide but the terminal 80, so after the line glyph the cursor stands in
  // column 4 and "2D" brings it back to column 2. The show sequence is repeated although the
  // cursor was visible before.
  EXPECT_EQ(Sent(), std::string(kClear) + "\x1b[H" + kWhiteOnBlue + "r" +
                        "\x1b[2;3H" + "═" + kReset + "\x1b[2D" + kShow);
  // Presenting the frame has consumed the request; otherwise each later frame would clear the
  // screen again.
  EXPECT_FALSE(events_.TakeRedrawRequest());
}

// The signal handlers clear the screen only while the display has
// something on it: once the windows are down (every cell blank again), a
// line written after them stays.
TEST_F(TerminalDisplayTest, TellsWhetherItHasAnythingOnTheScreen) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 80, 25);
  EXPECT_FALSE(events_.ScreenDrawn()) << "a cleared screen";
  // A space on blue is visible, so it counts as drawn: blank means equal to a default Cell, not
  // merely holding a space.
  memory.Put(5, 3, {' ', 0x1F});
  memory.Put(80, 25, {'x', 0x07});
  frames.Present(memory, true);
  EXPECT_TRUE(events_.ScreenDrawn());
  memory.Put(5, 3, Cell{});
  frames.Present(memory, true);
  EXPECT_TRUE(events_.ScreenDrawn()) << "one cell is still drawn";
  memory.Put(80, 25, Cell{});
  frames.Present(memory, true);
  EXPECT_FALSE(events_.ScreenDrawn());
  memory.Put(1, 1, {'a', 0x07});
  frames.Present(memory, true);
  // The redraw and the blanking fall into the same frame. The clear wipes the "a", so what was
  // recorded about it must go too, or the screen would count as drawn with nothing on it.
  events_.RequestRedraw();
  memory.Put(1, 1, Cell{});
  frames.Present(memory, true);
  EXPECT_FALSE(events_.ScreenDrawn()) << "redrawn blank after a clear";
}

TEST_F(TerminalDisplayTest, LeavesOutCellsBeyondTheTerminal) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 100, 30);
  // Column 81 and row 26 are each one past the 80 x 25 terminal; column 80 of row 25 is the last
  // cell that fits.
  memory.Put(81, 1, {'w', 0x07});
  memory.Put(1, 26, {'h', 0x07});
  memory.Put(80, 25, {'c', 0x07});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[25;80H") + kReset + "c");
}

TEST_F(TerminalDisplayTest, MonochromeSendsRenditionsWithoutColour) {
  TerminalDisplay display = MakeDisplay(/*colour=*/false);
  FramePresenter frames(display, clock_);
  EXPECT_FALSE(display.Colour());
  VideoMemory memory = AfterFirstFrame(frames, 4, 1);
  memory.Put(1, 1, {'v', 0x70});
  memory.Put(2, 1, {'t', 0xFF});
  memory.Put(3, 1, {'n', 0x07});
  frames.Present(memory, true);
  // 0x70 becomes reverse video and 0xFF reverse and bright. The 0x07 of "n" is itself the reset,
  // so none follows it.
  EXPECT_EQ(Sent(), std::string("\x1b[H") + "\x1b[0;7m" + "v" + "\x1b[0;7;1m" +
                        "t" + kReset + "n");
}

TEST_F(TerminalDisplayTest, ControlCodesInCellsGoOutAsGlyphs) {
  TerminalDisplay display = MakeDisplay();
  FramePresenter frames(display, clock_);
  VideoMemory memory = AfterFirstFrame(frames, 8, 1);
  // Sent raw, these would act on the terminal: 0x07 rings the bell, 0x0A and 0x0D move the cursor
  // and 0x1B starts an escape sequence. Code 0x00 goes out as a space.
  const std::uint8_t codes[] = {0x07, 0x0A, 0x0D, 0x1B, 0x08, 0x7F, 0x00};
  for (int i = 0; i < 7; ++i) memory.Put(i + 1, 1, {codes[i], 0x07});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string("\x1b[H") + kReset + "•◙♪←◘⌂ ");
}

// Terminfo's alternate character set: xterm's switches G0, the Linux
// console's shifts to G1, which must first be made line drawing.
TerminalGlyphs AlternateGlyphs(const char* enter, const char* exit,
                               std::optional<std::string> enable) {
  TerminfoEntry entry;
  entry.enter_alt_charset = enter;
  entry.exit_alt_charset = exit;
  entry.enable_alt_charset = std::move(enable);
  // Terminfo lists the set in pairs: the symbol's standard letter, then the byte that draws it
  // here. Each letter stands for itself, so a horizontal line "q" is sent as "q".
  entry.acs_chars = "jjkkllmmqqxx~~";
  return TerminalGlyphs::SevenBit(entry);
}

TEST_F(TerminalDisplayTest, LinesGoOutInTheAlternateSetAndTheFrameEndsOutOfIt) {
  const struct {
    const char* name;
    TerminalGlyphs glyphs;
    std::string clear;  // the first frame's
    std::string enter;
    std::string exit;
  } cases[] = {
      {"xterm", AlternateGlyphs("\x1b(0", "\x1b(B", std::nullopt),
       std::string("\x1b(B") + kClear, "\x1b(0", "\x1b(B"},
      {"linux", AlternateGlyphs("\x0e", "\x0f", "\x1b)0"),
       std::string("\x1b)0\x0f") + kClear, "\x0e", "\x0f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalDisplay display = MakeDisplay(true, c.glyphs);
    FramePresenter frames(display, clock_);
    VideoMemory memory(8, 2);
    memory.SetCursor(kHiddenCursor);
    // ╒══╕ then "a│" on the next row, and a bullet in another colour.
    memory.Put(1, 1, {0xD5, 0x1F});
    memory.Put(2, 1, {0xCD, 0x1F});
    memory.Put(3, 1, {0xCD, 0x1F});
    memory.Put(4, 1, {0xB8, 0x1F});
    memory.Put(5, 1, {0x07, 0x4E});
    memory.Put(1, 2, {'a', 0x1F});
    memory.Put(2, 2, {0xB3, 0x1F});
    frames.Present(memory, true);
    // Double and mixed line glyphs fall back to the set's single lines, giving "lqqk". After each
    // new rendition the set is chosen again, even between "k" and the bullet, which are both in
    // it. It is left before "a", which would otherwise be drawn as a symbol.
    EXPECT_EQ(Sent(), c.clear + kHide + "\x1b[H" + kWhiteOnBlue + c.enter +
                          "lqqk" + kYellowOnRed + c.enter + "~" + "\x1b[2H" +
                          kWhiteOnBlue + c.exit + "a" + c.enter + "x" + c.exit +
                          kReset);

    // A later frame starts outside the set, as the last one ended.
    memory.Put(3, 2, {0xC4, 0x1F});
    frames.Present(memory, true);
    // The last frame left the cursor at column 3 of row 2, yet the move there is sent: a frame
    // doesn't rely on where the one before it ended.
    EXPECT_EQ(Sent(), std::string("\x1b[2;3H") + kWhiteOnBlue + c.enter + "q" +
                          c.exit + kReset);
  }
}

TEST_F(TerminalDisplayTest, WithoutAnAlternateSetLinesAreAscii) {
  TerminalDisplay display = MakeDisplay(true, TerminalGlyphs::Ascii());
  FramePresenter frames(display, clock_);
  VideoMemory memory(6, 1);
  memory.SetCursor(kHiddenCursor);
  // One of each kind: corners become "+", a double line "=", the bullet "*", an accented letter
  // its base letter and a vertical line "|". No switching sequences surround them.
  const std::uint8_t cells[] = {0xD5, 0xCD, 0x07, 0x82, 0xB8, 0xB3};
  for (int i = 0; i < 6; ++i) memory.Put(i + 1, 1, {cells[i], 0x1F});
  frames.Present(memory, true);
  EXPECT_EQ(Sent(), std::string(kClear) + kHide + "\x1b[H" + kWhiteOnBlue +
                        "+=*e+|" + kReset);
}

}  // namespace
}  // namespace kestro

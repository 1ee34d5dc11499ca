/*
 * Checks how the error window is drawn, counts down from 9, sounds, reacts to keys and goes away
 * again, all on fake hardware and a fake clock. ErrorRig builds the screen and hooks into the fake
 * keyboard, so each look the code takes at the keyboard leaves a copy of video memory, the count
 * on it and the time. The window is gone once Show returns, so its appearance can be judged only
 * from those copies. Sound is checked through the speaker's list of timed tones. Times are
 * milliseconds since midnight and start again at 0 at the day's end.
 */
#include "screens/error_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "screens/activity_screen.h"
#include "support/console_transcript.h"
#include "support/fake_display.h"
#include "support/fake_speaker.h"
#include "support/toolkit_rig.h"

namespace kestro {
namespace {

using test_support::AttributesIn;
using test_support::CharactersIn;
using test_support::ConsoleTranscript;
using test_support::FakeClock;
using test_support::kFrameMs;
using test_support::Snapshot;
using test_support::TextAt;
using test_support::ToneEvent;
using test_support::ToolkitRig;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Left, top, right and bottom of the inside, both ends included: one row of 45 columns. The window
// must have this rectangle again after a long message has widened it.
constexpr Rect kConstructed{18, 6, 62, 6};

// The clock is read to hundredths, so results are multiples of 10: 12:00:00.50 gives 43'200'500.
std::int64_t MsOfDay(FakeClock& clock) {
  const LocalDateTime now = clock.Now();
  return ((now.hours * 60 + now.minutes) * 60 + now.seconds) * 1000LL +
         now.hundredths * 10;
}

// With a one-digit count this is 38 characters long: 28 before the digit and 9 after it.
// CountShown depends on that width, reading columns 22 to 59, so a change of wording must change
// the 38 there and in the tests.
std::string Countdown(int count) {
  return " Automatically continues in " + std::to_string(count) + " seconds ";
}

// The count on the error window's bottom line, or 0 when none shows.
int CountShown(const VideoMemory& memory) {
  // The whole text is compared, not just the digit, so a countdown that is misplaced or partly
  // overwritten counts as not shown.
  for (int count = 1; count <= 9; ++count) {
    if (TextAt(memory, 7, 22, 38) == Countdown(count)) return count;
  }
  return 0;
}

// A message of `length` letters, so that a cut shows where it happened.
std::string Message(int length) {
  std::string message;
  for (int i = 0; i < length; ++i) message += static_cast<char>('A' + i % 26);
  return message;
}

// The run's screen with the activity window up, and every look at the
// keyboard recorded: when it came, the count on the screen and the screen.
struct ErrorRig {
  // The hook is set last, so looks holds nothing from the set-up. It captures this, so a rig must
  // stay where it was constructed.
  explicit ErrorRig(bool visible = true, bool colour = true)
      : rig(visible, colour) {
    EXPECT_TRUE(screen.BuildWindows());
    screen.ShowStartScreen();
    screen.DrawLabels();
    screen.StatusLine("Opening ACTIVITY.001 for trimming.");
    rig.clock.Advance(kFrameMs);  // so that the refresh is drawn at once
    screen.RefreshProgress(
        Progress{"07/30/91", "08/04/91", "08/09/91", 3, 2, 1});
    rig.keyboard.before_look = [this] {
      // This runs ahead of the look itself: a key that on_look presses is already waiting when the
      // code under test looks.
      const int count = CountShown(rig.memory);
      looks.push_back(Look{count, MsOfDay(rig.clock), rig.memory});
      if (on_look) on_look(count);
    };
  }

  WindowId ErrorWindow() const { return *screen.error_window(); }
  void Show(std::string_view message) {
    ShowErrorWindow(rig.toolkit, ErrorWindow(), calendar, message);
  }
  // Looks without a countdown, such as the one that discards old keys, are left out. Repeats are
  // kept, so an expected 9 to 1 also proves a single look per count.
  std::vector<int> CountsSeen() const {
    std::vector<int> counts;
    for (const Look& look : looks) {
      if (look.count > 0) counts.push_back(look.count);
    }
    return counts;
  }
  // Picks out the clicks by their 250 Hz; the 100 Hz warning tone and the 0 Hz entries that end a
  // tone drop out.
  std::vector<ToneEvent> Clicks() const {
    std::vector<ToneEvent> clicks;
    for (const ToneEvent& event : rig.speaker.events) {
      if (event.hz == 250) clicks.push_back(event);
    }
    return clicks;
  }

  struct Look {
    int count;
    std::int64_t at_ms;
    VideoMemory screen;
  };

  // Members are initialized in the order they are declared: screen needs rig and console, and
  // calendar needs the clock in rig, so rig has to stay first.
  ToolkitRig rig;
  ConsoleTranscript console;
  ActivityScreen screen{rig.toolkit, console};
  Calendar calendar{rig.clock};
  std::vector<Look> looks;
  std::function<void(int count)> on_look;
};

// Columns are absolute screen columns, and both inner edges are included. A length of 46 needs 16
// to 64, which is 49 columns: the text fills 17 to 62, leaving one blank before it and two behind.
struct WideningCase {
  int length;
  int inner_left;
  int inner_right;
  int message_column;
  int shown;
};

// Up to 43 letters fit the constructed 45 columns with a blank on each side. From 44 on both edges
// move out equally, up to 75 letters, where the frame stands at columns 1 and 79 and the shadow
// takes column 80. From 76 on the window is not widened at all, and the message is cut to 45
// letters.
TEST(ErrorWindowTest, WindowWidensForLongMessagesWithinTheScreen) {
  const WideningCase cases[] = {
      {20, 18, 62, 30, 20}, {42, 18, 62, 19, 42}, {43, 18, 62, 19, 43},
      {44, 17, 63, 18, 44}, {45, 17, 63, 18, 45}, {46, 16, 64, 17, 46},
      {47, 16, 64, 17, 47}, {54, 12, 68, 13, 54}, {63, 8, 72, 9, 63},
      {75, 2, 78, 3, 75},   {76, 18, 62, 18, 45}, {255, 18, 62, 18, 45},
  };
  for (const WideningCase& c : cases) {
    SCOPED_TRACE(c.length);
    ErrorRig e;
    const auto before = Snapshot(e.rig.memory);
    e.Show(Message(c.length));

    // The last look still has the window up; by the time Show returns it has been removed.
    ASSERT_FALSE(e.looks.empty());
    const VideoMemory& shown = e.looks.back().screen;
    const int left = c.inner_left - 1;
    const int right = c.inner_right + 1;
    // In the PC character set these are the corners and side of a frame with double horizontal and
    // single vertical lines.
    EXPECT_EQ(shown.Get(left, 5), (Cell{0xD5, 0x4E}));
    EXPECT_EQ(shown.Get(right, 5), (Cell{0xB8, 0x4E}));
    EXPECT_EQ(shown.Get(left, 7), (Cell{0xD4, 0x4E}));
    EXPECT_EQ(shown.Get(right, 7), (Cell{0xBE, 0x4E}));
    EXPECT_EQ(shown.Get(left, 6), (Cell{0xB3, 0x4E}));
    EXPECT_EQ(TextAt(shown, 5, 32, 16), " Error Message! ");
    EXPECT_EQ(shown.Get(right + 1, 6).attribute, 0x08) << "shadow follows";
    EXPECT_EQ(shown.Get(left + 2, 8).attribute, 0x08);
    // The expected row is blanks with the message laid in at its offset. For 20 letters that is
    // offset 30 - 18 = 12 in 45 columns, so leftovers on either side would show up as well.
    std::string row(static_cast<std::size_t>(c.inner_right - c.inner_left + 1),
                    ' ');
    row.replace(static_cast<std::size_t>(c.message_column - c.inner_left),
                static_cast<std::size_t>(c.shown),
                Message(c.length).substr(0, static_cast<std::size_t>(c.shown)));
    EXPECT_EQ(TextAt(shown, 6, c.inner_left, static_cast<int>(row.size())),
              row);
    for (int column = c.inner_left; column <= c.inner_right; ++column) {
      EXPECT_EQ(shown.Get(column, 6).attribute, 0x4F) << column;
    }

    // Matching video memory alone would not prove that the toolkit's own state is right, so the
    // rectangle, window count, text area and colour are checked too. The next output depends on
    // them.
    EXPECT_EQ(e.rig.toolkit.GetInnerRect(e.ErrorWindow()), kConstructed);
    EXPECT_EQ(Snapshot(e.rig.memory), before) << "activity window intact";
    EXPECT_EQ(e.rig.toolkit.WindowsOnScreen(), 2);
    EXPECT_EQ(e.rig.toolkit.TextArea(), (Rect{10, 11, 71, 17}));
    EXPECT_EQ(e.rig.toolkit.CurrentAttr(), 0x2F);
  }
}

// The countdown keeps its columns however wide the window is: the frame runs from 15 to 65 for 46
// letters and from 7 to 73 for 63.
TEST(ErrorWindowTest, CountdownStandsAtRowSevenColumnTwentyTwo) {
  struct Case {
    bool colour;
    int length;
    std::uint8_t countdown;
    std::uint8_t body;
  };
  for (const Case c : {Case{true, 46, 0x4E, 0x4F}, Case{true, 63, 0x4E, 0x4F},
                       Case{false, 46, 0xFF, 0x70}}) {
    SCOPED_TRACE(std::to_string(c.length) + (c.colour ? " colour" : " mono"));
    ErrorRig e(true, c.colour);
    e.Show(Message(c.length));
    ASSERT_THAT(e.CountsSeen(), ElementsAre(9, 8, 7, 6, 5, 4, 3, 2, 1));
    for (const ErrorRig::Look& look : e.looks) {
      if (look.count == 0) continue;
      EXPECT_EQ(TextAt(look.screen, 7, 22, 38), Countdown(look.count));
      for (int column = 22; column <= 59; ++column) {
        EXPECT_EQ(look.screen.Get(column, 7).attribute, c.countdown);
      }
      // The double line of the bottom border must go on directly on both sides of the text.
      EXPECT_EQ(look.screen.Get(21, 7).character, 0xCD);
      EXPECT_EQ(look.screen.Get(60, 7).character, 0xCD);
      EXPECT_EQ(look.screen.Get(30, 6).attribute, c.body);
    }
  }
}

TEST(ErrorWindowTest, CountdownClicksOncePerSecondNineTimes) {
  ErrorRig e;
  e.rig.clock.SetTime(12, 0, 0, 500);
  e.Show(Message(46));

  const std::vector<ToneEvent>& tones = e.rig.speaker.events;
  ASSERT_GE(tones.size(), 2u);
  // The warning tone starts at once and lasts 300 ms, before the window opens.
  EXPECT_EQ(tones[0], (ToneEvent{100, 43'200'500}));
  EXPECT_EQ(tones[1], (ToneEvent{0, 43'200'800}));

  ASSERT_FALSE(e.looks.empty());
  const std::int64_t drawn = e.looks.front().at_ms;  // keys discarded
  // The first click belongs to the next full second after the window is up, even if that moment
  // falls exactly on a second.
  const std::int64_t first_second = (drawn / 1000 + 1) * 1000;
  const std::vector<ToneEvent> clicks = e.Clicks();
  ASSERT_EQ(clicks.size(), 9u);
  // Two entries for the warning tone, then an on and an off entry per click. Click k therefore
  // starts at index 2 + 2k and ends at 3 + 2k.
  ASSERT_EQ(tones.size(), 2u + 2 * 9);
  for (std::size_t k = 0; k < clicks.size(); ++k) {
    const std::int64_t second = first_second + 1000 * static_cast<int>(k);
    EXPECT_GE(clicks[k].at_ms, second) << k;
    EXPECT_LT(clicks[k].at_ms, second + 10) << k;
    EXPECT_EQ(tones[3 + 2 * k], (ToneEvent{0, clicks[k].at_ms + 20})) << k;
  }
  EXPECT_THAT(e.CountsSeen(), ElementsAre(9, 8, 7, 6, 5, 4, 3, 2, 1));
  // After the count 1 only the window's closing animation takes time, as
  // long as its opening did.
  const std::int64_t opening = drawn - tones[1].at_ms;
  EXPECT_EQ(MsOfDay(e.rig.clock) - e.looks.back().at_ms, opening);
}

TEST(ErrorWindowTest, KeysWaitingBeforeTheWindowAreDiscarded) {
  ErrorRig e;
  e.rig.keyboard.Press({0, 59});  // an extended key: two bytes
  e.rig.keyboard.Press({'y'});
  e.Show(Message(46));
  // Two bytes of the extended key and one of the 'y'. A byte left behind would end the countdown
  // early.
  EXPECT_EQ(e.rig.keyboard.taken, 3);
  EXPECT_THAT(e.rig.keyboard.buffer, IsEmpty());
  EXPECT_THAT(e.CountsSeen(), ElementsAre(9, 8, 7, 6, 5, 4, 3, 2, 1));
}

TEST(ErrorWindowTest, KeyDuringTheCountdownEndsItAtTheNextSecond) {
  ErrorRig e;
  bool pressed = false;
  e.on_look = [&](int count) {
    // Pressed while the 7 shows, after its look: seen at the next second.
    if (pressed) e.rig.keyboard.Press({'q'});
    // Set only after the check above, so the key arrives with the look at count 6 and not with the
    // one at 7.
    pressed = pressed || count == 7;
  };
  e.Show(Message(46));
  EXPECT_THAT(e.CountsSeen(), ElementsAre(9, 8, 7, 6));
  EXPECT_EQ(e.Clicks().size(), 4u);
  EXPECT_THAT(e.rig.keyboard.buffer, ElementsAre('q')) << "left waiting";
  // The countdown only looks whether a key waits and never takes it, so the 'q' remains for
  // whoever reads next.
  EXPECT_EQ(e.rig.keyboard.taken, 0);
}

TEST(ErrorWindowTest, MidnightCountsAsTheNextSecond) {
  ErrorRig e;
  e.rig.clock.SetTime(23, 59, 57, 0);
  e.Show(Message(46));
  EXPECT_THAT(e.CountsSeen(), ElementsAre(9, 8, 7, 6, 5, 4, 3, 2, 1));
  std::vector<std::int64_t> seconds;
  for (const ToneEvent& click : e.Clicks())
    seconds.push_back(click.at_ms / 1000);
  // The second of the day falls from 86'399 to 0 here. A wait for a larger number would not end,
  // so any change has to count.
  EXPECT_THAT(seconds, ElementsAre(86'398, 86'399, 0, 1, 2, 3, 4, 5, 6));
}

struct NextSecondCase {
  int hours;
  int minutes;
  int seconds;
  int ms;
  std::int64_t next_ms;
};

TEST(ErrorWindowTest, WaitForNextSecondReturnsAtTheChangeThenClicks) {
  // Starting exactly on a second waits the whole second; starting at .995 waits only the last 5
  // ms; the last case wraps to 0 at midnight.
  const NextSecondCase cases[] = {
      {12, 0, 0, 0, 43'201'000},
      {12, 0, 0, 995, 43'201'000},
      {23, 59, 59, 500, 0},
  };
  for (const NextSecondCase& c : cases) {
    SCOPED_TRACE(c.next_ms);
    ToolkitRig rig;
    Calendar calendar(rig.clock);
    rig.clock.SetTime(c.hours, c.minutes, c.seconds, c.ms);
    WaitForNextSecond(rig.toolkit, calendar);
    ASSERT_EQ(rig.speaker.events.size(), 2u);
    const ToneEvent on = rig.speaker.events[0];
    EXPECT_EQ(on.hz, 250);
    EXPECT_GE(on.at_ms, c.next_ms);
    EXPECT_LT(on.at_ms, c.next_ms + 10);
    EXPECT_EQ(rig.speaker.events[1], (ToneEvent{0, on.at_ms + 20}));
  }
}

// The line on standard error is the fatal stop's: the presentation writes
// no text of its own.
TEST(ErrorWindowTest, PresentationTakesEveryWindowDown) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible" : "headless");
    ErrorRig e(visible);
    WindowErrorPresentation presentation(e.screen, e.rig.toolkit, e.calendar);
    // Counted after the rig is built, so that waits during its set-up do not matter.
    const std::size_t waits_before = e.rig.clock.waits().size();
    // 47 letters widen the window, so the rectangle check below also covers undoing that.
    presentation.ShowInErrorWindow(Message(47));

    // Unlike ShowErrorWindow alone, which leaves two windows up, this clears the whole screen to
    // blanks in attribute 0x07.
    EXPECT_EQ(e.rig.toolkit.WindowsOnScreen(), 0);
    EXPECT_THAT(CharactersIn(e.rig.memory, {1, 1, 80, 25}), ElementsAre(' '));
    EXPECT_THAT(AttributesIn(e.rig.memory, {1, 1, 80, 25}), ElementsAre(0x07));
    EXPECT_EQ(e.rig.toolkit.GetInnerRect(e.ErrorWindow()), kConstructed);
    EXPECT_EQ(e.console.text, "");
    if (visible) {
      EXPECT_EQ(e.Clicks().size(), 9u);
    } else {
      // With no visible screen the countdown is skipped altogether: no time passes, nothing clicks
      // and no count is drawn.
      EXPECT_EQ(e.rig.clock.waits().size(), waits_before) << "no waiting";
      EXPECT_THAT(e.Clicks(), IsEmpty());
      EXPECT_THAT(e.CountsSeen(), IsEmpty());
    }
  }
}

}  // namespace
}  // namespace kestro

#include "screens/error_window.h"

#include <string>

namespace kestro {
namespace {

constexpr int kOpeningToneHz = 100;
constexpr int kOpeningToneMs = 300;
constexpr int kClickHz = 250;
constexpr int kClickMs = 20;
// How often the clock is read while waiting for its second to change.
constexpr int kClockPollMs = 10;

constexpr int kWidthKeptUpTo = 42;
constexpr int kMessageRow = 1;
constexpr int kCountdownStart = 9;
constexpr int kCountdownRow = 7;
constexpr int kCountdownColumn = 22;
constexpr std::uint8_t kCountdownColour = 0x4E;
constexpr std::uint8_t kCountdownMono = 0xFF;

std::string CountdownText(int count) {
  return " Automatically continues in " + std::to_string(count) + " seconds ";
}

void DiscardWaitingKeys(Toolkit& toolkit) {
  while (toolkit.KeyWaiting()) toolkit.TakeKey();
}

// Stops early at the first second that finds a key waiting; the key is
// left for whatever runs after the program.
void RunCountdown(Toolkit& toolkit, Calendar& calendar) {
  const std::uint8_t attribute =
      toolkit.PickAttr(kCountdownColour, kCountdownMono);
  for (int count = kCountdownStart; count > 0; --count) {
    WaitForNextSecond(toolkit, calendar);
    toolkit.ScreenWrite(CountdownText(count), kCountdownRow, kCountdownColumn,
                        attribute);
    if (toolkit.KeyWaiting()) return;
  }
}

}  // namespace

void WaitForNextSecond(Toolkit& toolkit, Calendar& calendar) {
  toolkit.PresentNow();
  const TimeOfDay start = calendar.ClockSeconds();
  while (calendar.ClockSeconds() == start) {
    calendar.clock().WaitMs(kClockPollMs);
  }
  toolkit.Tone(kClickHz, kClickMs);
}

void ShowErrorWindow(Toolkit& toolkit, WindowId error_window,
                     Calendar& calendar, std::string_view message) {
  toolkit.Tone(kOpeningToneHz, kOpeningToneMs);

  const int length = static_cast<int>(message.size());
  const int extra = length > kWidthKeptUpTo ? (length - kWidthKeptUpTo) / 2 : 0;
  // Put back as read rather than narrowed again by `extra`: a widening that
  // was refused must not shrink the window below its constructed size.
  const Rect constructed = toolkit.GetInnerRect(error_window);
  toolkit.SetInnerRect(error_window, constructed.Grown(extra, 0));

  toolkit.DisplayWindow(error_window);
  toolkit.WindowCentre(error_window, message, kMessageRow,
                       toolkit.CurrentAttr());
  DiscardWaitingKeys(toolkit);
  if (toolkit.Visible()) RunCountdown(toolkit, calendar);
  toolkit.RemoveWindow(error_window);
  toolkit.SetInnerRect(error_window, constructed);
}

WindowErrorPresentation::WindowErrorPresentation(ActivityScreen& screen,
                                                 Toolkit& toolkit,
                                                 Calendar& calendar)
    : screen_(screen), toolkit_(toolkit), calendar_(calendar) {}

void WindowErrorPresentation::ShowInErrorWindow(std::string_view message) {
  ShowLogStopInErrorWindow(message);
  screen_.CloseWindowsAfterError();
}

// The last counters stand in the Activity Window behind the message.
void WindowErrorPresentation::ShowLogStopInErrorWindow(
    std::string_view message) {
  screen_.ShowHeldProgress();
  if (const std::optional<WindowId> window = screen_.error_window()) {
    ShowErrorWindow(toolkit_, *window, calendar_, message);
  }
}

}  // namespace kestro

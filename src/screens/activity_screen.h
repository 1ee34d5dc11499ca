#ifndef KESTRO_SCREENS_ACTIVITY_SCREEN_H_
#define KESTRO_SCREENS_ACTIVITY_SCREEN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_id.h"

namespace kestro {

// The run's screen on the toolkit: the full-screen background window with
// the header and notice lines, the activity window with its status line and
// progress fields, and the error window kept off the screen until a fatal
// stop shows it.
class ActivityScreen final : public Screen {
 public:
  // `waiting_echo`, where nobody sees the screen, also gets the texts of
  // Waiting, one a line.
  ActivityScreen(Toolkit& toolkit, Console& console,
                 Console* waiting_echo = nullptr);

  void PrepareScreen() override;
  bool BuildWindows() override;
  void ShowStartScreen() override;
  void DrawLabels() override;
  void ClearProgress() override;
  void StatusLine(std::string_view text) override;
  // Keeps the values for the next frame; a frame shows them at most 60
  // times a second.
  void RefreshProgress(const Progress& progress) override;
  // The status line shows a text, or a wait with its seconds, at once.
  void Waiting(std::string_view text) override;
  void StillWaiting(int seconds) override;
  void TearDownWindows(std::uint8_t saved_text_attribute) override;
  void ShowClosingScreen() override;

  // The window steps of the teardown alone, for the error presentation: the
  // cursor shape and the text attribute are the fatal stop's to put back.
  void CloseWindowsAfterError();
  // Writes the values of the last refresh into the fields, if a refresh
  // was held back until the display's next frame.
  void ShowHeldProgress();

  std::optional<WindowId> background_window() const { return background_; }
  std::optional<WindowId> activity_window() const { return activity_; }
  std::optional<WindowId> error_window() const { return error_; }

 private:
  static WindowId Built(const std::optional<WindowId>& window);
  std::optional<WindowId> MakeFramedWindow(const Rect& inner);
  void SetUpActivityWindow(WindowId window);
  void SetUpErrorWindow(WindowId window);
  void ShowStatus(std::string_view text);

  Toolkit& toolkit_;
  Console& console_;
  Console* waiting_echo_;
  std::optional<WindowId> background_;
  std::optional<WindowId> activity_;
  std::optional<WindowId> error_;
  // The text of the wait the status line shows, while it goes on.
  std::optional<std::string> waiting_;
  // Mostly only one or two counters change from one refresh to the next:
  // each field remembers what it was last given, so that only a field whose
  // value changed is written again.
  struct ShownCounter {
    bool drawn = false;
    std::uint64_t value = 0;
  };
  void RefreshDate(std::string& shown, const std::string& text, int row,
                   std::uint8_t attribute);
  void RefreshCounter(ShownCounter& shown, std::uint64_t value, int row,
                      std::uint8_t attribute);
  // The values of the last refresh, while they wait for the next frame.
  std::optional<Progress> pending_;
  std::array<std::string, 3> shown_dates_;
  std::array<ShownCounter, 3> shown_counters_;
};

}  // namespace kestro

#endif  // KESTRO_SCREENS_ACTIVITY_SCREEN_H_

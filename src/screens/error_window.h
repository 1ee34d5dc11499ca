#ifndef KESTRO_SCREENS_ERROR_WINDOW_H_
#define KESTRO_SCREENS_ERROR_WINDOW_H_

#include <string_view>

#include "calendar/calendar.h"
#include "platform/error_presentation.h"
#include "screens/activity_screen.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_id.h"

namespace kestro {

// Returns as soon as the clock's second has moved on, midnight included,
// then sounds the click.
void WaitForNextSecond(Toolkit& toolkit, Calendar& calendar);

// Announces the message with a low tone and shows it in the error window,
// widened to fit it, with a countdown of at most nine seconds that a key
// ends at the next second; the key stays waiting. The window then leaves
// the screen and has its constructed size again. Nobody can see a screen
// that is not visible, so there the countdown is not run.
void ShowErrorWindow(Toolkit& toolkit, WindowId error_window,
                     Calendar& calendar, std::string_view message);

// The fatal stop's presentation once the windows are up: the error window,
// then the activity and background windows taken down.
class WindowErrorPresentation final : public ErrorPresentation {
 public:
  WindowErrorPresentation(ActivityScreen& screen, Toolkit& toolkit,
                          Calendar& calendar);

  void ShowInErrorWindow(std::string_view message) override;
  void ShowLogStopInErrorWindow(std::string_view message) override;

 private:
  ActivityScreen& screen_;
  Toolkit& toolkit_;
  Calendar& calendar_;
};

}  // namespace kestro

#endif  // KESTRO_SCREENS_ERROR_WINDOW_H_

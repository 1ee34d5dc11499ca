#ifndef KESTRO_RUN_SCREEN_PLATFORM_H_
#define KESTRO_RUN_SCREEN_PLATFORM_H_

#include <memory>

#include "calendar/calendar.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "screens/activity_screen.h"
#include "screens/error_window.h"
#include "terminal/interrupt_cleanup.h"
#include "terminal/terminal_events.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_session.h"
#include "toolkit/toolkit.h"
#include "toolkit/video_memory.h"

namespace kestro {

// The display side of the real platform, for a run that trims. With the
// full screen it draws on the terminal on standard output, takes keys from
// standard input and holds the terminal's modes while it lives; without
// (no terminal, too small a one, or a dumb one) the same screen code runs
// on video memory that nothing shows, and waiting texts go to standard
// error. Either way its session handles the signals that end the run, with
// `interrupt_cleanup` (which must outlive it) for those that interrupt it.
class ScreenPlatform {
 public:
  // `glyphs`: how the terminal is sent the glyphs (ChooseTerminalGlyphs).
  ScreenPlatform(bool full_screen, bool colour, const TerminalGlyphs& glyphs,
                 Clock& clock, Calendar& calendar, Console& console,
                 Console& error_console, Speaker& terminal_speaker,
                 const InterruptCleanup* interrupt_cleanup);
  ~ScreenPlatform();
  ScreenPlatform(const ScreenPlatform&) = delete;
  ScreenPlatform& operator=(const ScreenPlatform&) = delete;

  OpenedScreen opened() {
    return OpenedScreen{screen_, error_presentation_, toolkit_.Visible()};
  }

 private:
  TerminalEvents events_;
  std::unique_ptr<TerminalSession> session_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Keyboard> keyboard_;
  SilentSpeaker silent_speaker_;
  VideoMemory memory_;
  Toolkit toolkit_;
  ActivityScreen screen_;
  WindowErrorPresentation error_presentation_;
};

}  // namespace kestro

#endif  // KESTRO_RUN_SCREEN_PLATFORM_H_

/*
 * Wires the parts of the screen together, either for a real terminal or, without full screen,
 * around NullDisplay and NoKeyboard. One flag picks session, display, keyboard and speaker alike,
 * and the toolkit, the screen and the error presentation are built on those choices. Session and
 * display are given the same events object.
 */
#include "run/screen_platform.h"

#include <unistd.h>

#include "terminal/terminal_display.h"
#include "terminal/terminal_keyboard.h"

namespace kestro {
namespace {

std::unique_ptr<Display> MakeDisplay(bool full_screen, bool colour,
                                     const TerminalGlyphs& glyphs,
                                     TerminalEvents& events) {
  if (!full_screen) return std::make_unique<NullDisplay>();
  return std::make_unique<TerminalDisplay>(STDOUT_FILENO, colour, &events,
                                           glyphs);
}

std::unique_ptr<Keyboard> MakeKeyboard(bool full_screen) {
  if (!full_screen) return std::make_unique<NoKeyboard>();
  return std::make_unique<TerminalKeyboard>(STDIN_FILENO);
}

}  // namespace

ScreenPlatform::ScreenPlatform(bool full_screen, bool colour,
                               const TerminalGlyphs& glyphs, Clock& clock,
                               Calendar& calendar, Console& console,
                               Console& error_console,
                               Speaker& terminal_speaker)
    : session_(full_screen ? std::make_unique<TerminalSession>(
                                 STDIN_FILENO, STDOUT_FILENO, events_,
                                 glyphs.exit_alternate())
                           : nullptr),
      display_(MakeDisplay(full_screen, colour, glyphs, events_)),
      keyboard_(MakeKeyboard(full_screen)),
      memory_(kLayoutColumns, kLayoutRows),
      toolkit_(memory_, *display_, *keyboard_,
               full_screen ? terminal_speaker : silent_speaker_, clock),
      screen_(toolkit_, console, &error_console),
      error_presentation_(screen_, toolkit_, calendar) {
  // The session is entered in the constructor's body, when every member has been built; without
  // full screen session_ is null.
  if (session_) session_->Enter();
}

// A destructor's body runs before its members are destroyed, so the session is left while display
// and keyboard still exist.
ScreenPlatform::~ScreenPlatform() {
  if (session_) session_->Leave();
}

}  // namespace kestro

/*
 * Builds the display side of a run on the real terminal or on parts that need none, as full_screen
 * chooses, so that the toolkit and the screens above them are put together the same way in both
 * cases. The session is entered once all members exist and left before any of them is destroyed.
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

// Members are built in the order the class declares them: events_ must precede the session and the
// display that take it, and memory_ and silent_speaker_ the toolkit.
ScreenPlatform::ScreenPlatform(bool full_screen, bool colour,
                               const TerminalGlyphs& glyphs, Clock& clock,
                               Calendar& calendar, Console& console,
                               Console& error_console,
                               Speaker& terminal_speaker,
                               const InterruptCleanup* interrupt_cleanup)
    : session_(std::make_unique<TerminalSession>(
          full_screen ? STDIN_FILENO : kNoTerminal,
          full_screen ? STDOUT_FILENO : kNoTerminal, events_,
          glyphs.exit_alternate())),
      display_(MakeDisplay(full_screen, colour, glyphs, events_)),
      keyboard_(MakeKeyboard(full_screen)),
      memory_(kLayoutColumns, kLayoutRows),
      toolkit_(memory_, *display_, *keyboard_,
               full_screen ? terminal_speaker : silent_speaker_, clock),
      screen_(toolkit_, console, &error_console),
      error_presentation_(screen_, toolkit_, calendar) {
  // Set before Enter, so that the session never runs without it.
  session_->SetInterruptCleanup(interrupt_cleanup);
  session_->Enter();
}

ScreenPlatform::~ScreenPlatform() {
  session_->Leave();
  // Detached only after Leave, so the session has it for as long as it is entered.
  session_->SetInterruptCleanup(nullptr);
}

}  // namespace kestro

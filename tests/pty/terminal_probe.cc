// A small full-screen program for the terminal tests: it holds a terminal
// session, draws "READY" and the display's size, shows each key it takes
// as "KEY xx" and ends normally on "q".
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "calendar/system_clock.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_events.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminal_session.h"
#include "toolkit/frame_presenter.h"
#include "toolkit/video_memory.h"

namespace {

// Column i + 1 takes character i, since the display memory's columns start at 1. Cells past the
// end of the text keep what they held.
void Write(kestro::VideoMemory& memory, int row, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    memory.Put(static_cast<int>(i) + 1, row,
               {static_cast<std::uint8_t>(text[i]), 0x1F});
  }
}

// The trailing blanks wipe what a longer size left behind: "SIZE 80x25" is one character shorter
// than "SIZE 100x30".
std::string SizeText(const kestro::Display& display) {
  return "SIZE " + std::to_string(display.Columns()) + "x" +
         std::to_string(display.Rows()) + "   ";
}

}  // namespace

int main() {
  kestro::TerminalEvents events;
  kestro::TerminalSession session(STDIN_FILENO, STDOUT_FILENO, events);
  // Exit code 2 keeps a session that could not start apart from the normal end's 0.
  if (!session.Enter()) return 2;
  kestro::TerminalDisplay display(STDOUT_FILENO, true, &events);
  kestro::SystemClock clock;
  kestro::FramePresenter frames(display, clock);
  kestro::TerminalKeyboard keyboard(STDIN_FILENO);
  kestro::VideoMemory memory(80, 25);
  memory.SetCursor({1, 1, kestro::CursorShape::kHidden});
  Write(memory, 1, "READY");
  Write(memory, 3, SizeText(display));
  frames.Present(memory, true);
  for (;;) {
    if (keyboard.KeyWaiting()) {
      const int key = keyboard.TakeKey();
      if (key == 'q') break;
      char text[16];
      // The key is shown as two hex digits, so "a" gives "KEY 61".
      std::snprintf(text, sizeof text, "KEY %02x", key);
      Write(memory, 2, text);
    }
    frames.Present(memory, false);
    // Written after the frame above, so a changed size is drawn on the next pass, one pause later.
    Write(memory, 3, SizeText(display));
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
  frames.Present(memory, true);
  session.Leave();
  return 0;
}

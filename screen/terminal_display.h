#ifndef KESTRO_SCREEN_TERMINAL_DISPLAY_H_
#define KESTRO_SCREEN_TERMINAL_DISPLAY_H_

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "screen/display.h"
#include "screen/terminal_events.h"
#include "screen/terminal_writer.h"
#include "screen/video_memory.h"

namespace kestro {

// Shows the video memory on a terminal (standard output), on its main
// screen so that the last screen stays when the program has ended. Only the
// cells that differ from what the terminal already shows are sent, as one
// write a frame, and frames come at most 60 times a second unless forced.
class TerminalDisplay final : public Display {
 public:
  // Monotonic time, so that tests can drive the frame rate.
  using MonotonicClock = std::function<std::chrono::nanoseconds()>;
  static std::chrono::nanoseconds SteadyNow();

  // `colour` comes from TerminalHasColour. `events` (may be null) asks for a
  // whole new screen after a resize or a stop.
  TerminalDisplay(int fd, bool colour, TerminalEvents* events,
                  MonotonicClock now = SteadyNow);

  bool Visible() const override { return true; }
  bool Colour() const override { return colour_; }
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Present(VideoMemory& memory, bool force) override;
  bool FrameDue() const override;

 private:
  bool FrameDue(bool force);
  void ReadSize();
  void StartWholeScreen();
  // True when a cell went out.
  bool DrawCells(const VideoMemory& memory);
  bool DrawRow(const VideoMemory& memory, int row, int first, int last);
  void DrawCursor(const CursorState& cursor, bool cells_sent);
  Cell& Sent(int column, int row);

  int fd_;
  bool colour_;
  TerminalEvents* events_;
  MonotonicClock now_;
  int columns_ = 0;
  int rows_ = 0;
  TerminalWriter writer_;
  // What the terminal shows, cell by cell, as far as this display knows.
  std::vector<Cell> sent_;
  bool whole_screen_ = true;
  std::optional<CursorState> sent_cursor_;
  std::optional<std::chrono::nanoseconds> last_frame_;
  mutable int questions_since_clock_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_SCREEN_TERMINAL_DISPLAY_H_

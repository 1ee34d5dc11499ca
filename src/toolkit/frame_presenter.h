#ifndef KESTRO_TOOLKIT_FRAME_PRESENTER_H_
#define KESTRO_TOOLKIT_FRAME_PRESENTER_H_

#include <optional>
#include <vector>

#include "platform/cell.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "toolkit/frame_pacer.h"
#include "toolkit/video_memory.h"

namespace kestro {

// Shows the video memory on a display, frame by frame, whatever the display
// is. A frame walks only the damaged part of each row and writes only the
// cells that differ from what the display was last sent; frames that are not
// forced come at most kFramesPerSecond times a second.
class FramePresenter {
 public:
  FramePresenter(Display& display, Clock& clock);

  // Whether an unforced Present now would show a frame.
  bool FrameDue() { return Due(); }
  // Shows what changed in `memory` and takes its damage; without `force`
  // only when a frame is due, otherwise the frame is held back and the
  // damage stays for a later one.
  void Present(VideoMemory& memory, bool force);

 private:
  // The one frame decision. A display that nobody sees never has a frame
  // due.
  bool Due() { return visible_ && pacer_.FrameDue(); }
  void StartWholeScreen(const VideoMemory& memory);
  // True when a cell was written.
  bool WriteCells(const VideoMemory& memory);
  bool WriteRow(const VideoMemory& memory, int row, int first, int last);
  void PlaceCursor(const CursorState& cursor, bool cells_written);
  Cell& Sent(int column, int row);

  Display& display_;
  bool visible_;
  FramePacer pacer_;
  // What the display shows, cell by cell, as far as this presenter knows,
  // of the part that both the display and the memory had when the display
  // was last cleared.
  std::vector<Cell> sent_;
  int columns_ = 0;
  int rows_ = 0;
  int memory_columns_ = -1;  // the memory's size then
  int memory_rows_ = -1;
  bool whole_screen_ = true;
  std::optional<CursorState> sent_cursor_;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_FRAME_PRESENTER_H_

#include "terminal/terminal_display.h"

#include <utility>

#include "terminal/display_choice.h"
#include "terminal/terminal_output.h"

namespace kestro {

TerminalDisplay::TerminalDisplay(int fd, bool colour, TerminalEvents* events,
                                 TerminalGlyphs glyphs)
    : fd_(fd),
      colour_(colour),
      events_(events),
      writer_(colour, std::move(glyphs)) {
  ReadSize();
}

bool TerminalDisplay::StartFrame() {
  const bool lost = events_ != nullptr && events_->TakeRedrawRequest();
  if (lost) ReadSize();
  // Console text may have moved the cursor or changed the rendition since
  // the last frame.
  writer_.ForgetPosition();
  return lost;
}

void TerminalDisplay::ClearScreen() {
  writer_.ForgetEverything();
  writer_.ClearScreen();
}

void TerminalDisplay::WriteCell(int column, int row, Cell cell) {
  writer_.Put(column, row, cell);
  cells_written_ = true;
}

void TerminalDisplay::HideCursor() { writer_.HideCursor(); }

void TerminalDisplay::ShowCursorAt(int column, int row) {
  EndCells();
  writer_.ShowCursorAt(column, row);
}

void TerminalDisplay::Flush() {
  EndCells();
  if (!writer_.empty()) WriteFully(fd_, writer_.TakeBytes());
}

// A terminal that does not tell its size is taken for a PC text screen.
void TerminalDisplay::ReadSize() {
  const TerminalSize size =
      TerminalSizeOf(fd_).value_or(TerminalSize{kDisplayColumns, kDisplayRows});
  columns_ = size.columns;
  rows_ = size.rows;
  writer_.SetColumns(columns_);
}

void TerminalDisplay::EndCells() {
  if (cells_written_) writer_.ResetRendition();
  cells_written_ = false;
}

}  // namespace kestro

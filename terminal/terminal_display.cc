#include "terminal/terminal_display.h"

#include <sys/ioctl.h>

#include "terminal/terminal_output.h"

namespace kestro {
namespace {

// The size of a PC text screen, for a terminal that does not tell its own.
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 25;

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool colour, TerminalEvents* events)
    : fd_(fd), colour_(colour), events_(events), writer_(colour) {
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

void TerminalDisplay::ReadSize() {
  winsize size{};
  const bool known = ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
                     size.ws_row > 0;
  columns_ = known ? size.ws_col : kFallbackColumns;
  rows_ = known ? size.ws_row : kFallbackRows;
  writer_.SetColumns(columns_);
}

void TerminalDisplay::EndCells() {
  if (cells_written_) writer_.ResetRendition();
  cells_written_ = false;
}

}  // namespace kestro

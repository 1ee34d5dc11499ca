/*
 * Turns cells into terminal bytes: writer_ gathers the sequences, and Flush alone sends them.
 * Alongside, NoteCell tracks which cells show something, which Flush passes to events_ for the
 * signal handlers. A frame starts with StartFrame, draws through the cell and cursor calls, and
 * ends with Flush.
 */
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
      writer_(colour, std::move(glyphs)),
      drawn_(static_cast<std::size_t>(kDisplayColumns * kDisplayRows), false) {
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
  // Forgetting first makes the writer send the exit from the alternate set again, instead of
  // trusting a state that may be stale.
  writer_.ForgetEverything();
  writer_.ClearScreen();
  drawn_.assign(drawn_.size(), false);
  drawn_count_ = 0;
  drawn_outside_ = false;
}

void TerminalDisplay::WriteCell(int column, int row, Cell cell) {
  writer_.Put(column, row, cell);
  cells_written_ = true;
  NoteCell(column, row, cell);
}

void TerminalDisplay::HideCursor() { writer_.HideCursor(); }

void TerminalDisplay::ShowCursorAt(int column, int row) {
  EndCells();
  writer_.ShowCursorAt(column, row);
}

void TerminalDisplay::Flush() {
  EndCells();
  if (writer_.empty()) return;
  const bool drawn = drawn_count_ > 0 || drawn_outside_;
  // Set before the write, so that a signal in the middle of it finds the screen drawn. A frame
  // that blanks the last cell leaves the earlier true in place until its bytes are out.
  if (events_ != nullptr && drawn) events_->SetScreenDrawn(true);
  WriteFully(fd_, writer_.TakeBytes());
  if (events_ != nullptr) events_->SetScreenDrawn(drawn);
}

// A terminal that does not tell its size is taken for a PC text screen.
void TerminalDisplay::ReadSize() {
  const TerminalSize size =
      TerminalSizeOf(fd_).value_or(TerminalSize{kDisplayColumns, kDisplayRows});
  columns_ = size.columns;
  rows_ = size.rows;
  writer_.SetColumns(columns_);
}

void TerminalDisplay::NoteCell(int column, int row, Cell cell) {
  if (column < 1 || column > kDisplayColumns || row < 1 || row > kDisplayRows) {
    drawn_outside_ = drawn_outside_ || cell != Cell{};
    return;
  }
  // Row by row from 1-based positions: column 3 of row 2 is at kDisplayColumns + 2.
  const auto at =
      static_cast<std::size_t>((row - 1) * kDisplayColumns + (column - 1));
  const bool drawn = cell != Cell{};
  // Only a change moves the count, so redrawing a drawn cell does not count it twice.
  if (drawn_[at] == drawn) return;
  drawn_[at] = drawn;
  drawn_count_ += drawn ? 1 : -1;
}

void TerminalDisplay::EndCells() {
  if (cells_written_) writer_.ResetRendition();
  cells_written_ = false;
}

}  // namespace kestro

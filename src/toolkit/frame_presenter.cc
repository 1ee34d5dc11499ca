#include "toolkit/frame_presenter.h"

#include <algorithm>

namespace kestro {
namespace {

constexpr Cell kBlank{' ', 0x07};

}  // namespace

FramePresenter::FramePresenter(Display& display, Clock& clock)
    : display_(display), visible_(display.Visible()), pacer_(clock) {}

void FramePresenter::Present(VideoMemory& memory, bool force) {
  if (!force && !Due()) return;
  pacer_.FrameShown();
  if (display_.StartFrame()) whole_screen_ = true;
  if (memory.columns() != memory_columns_ || memory.rows() != memory_rows_) {
    whole_screen_ = true;
  }
  if (whole_screen_) StartWholeScreen(memory);
  // Hidden before the cells, so that it never shows where they go.
  if (memory.cursor().shape == CursorShape::kHidden) display_.HideCursor();
  const bool cells_written = WriteCells(memory);
  memory.ClearDamage();
  whole_screen_ = false;
  PlaceCursor(memory.cursor(), cells_written);
  sent_cursor_ = memory.cursor();
  display_.Flush();
}

// Only the part of the display that the memory covers is ever written, so
// that is all there is to remember, however large the terminal.
void FramePresenter::StartWholeScreen(const VideoMemory& memory) {
  display_.ClearScreen();
  memory_columns_ = memory.columns();
  memory_rows_ = memory.rows();
  columns_ = std::clamp(display_.Columns(), 0, memory_columns_);
  rows_ = std::clamp(display_.Rows(), 0, memory_rows_);
  sent_.assign(
      static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
      kBlank);
  sent_cursor_.reset();
}

bool FramePresenter::WriteCells(const VideoMemory& memory) {
  const int columns = columns_;
  bool written = false;
  for (int row = 1; row <= rows_; ++row) {
    const VideoMemory::Damage damage = memory.RowDamage(row);
    if (whole_screen_) {
      written |= WriteRow(memory, row, 1, columns);
    } else if (damage.first != 0) {
      written |=
          WriteRow(memory, row, damage.first, std::min(damage.last, columns));
    }
  }
  return written;
}

bool FramePresenter::WriteRow(const VideoMemory& memory, int row, int first,
                              int last) {
  bool written = false;
  for (int column = first; column <= last; ++column) {
    const Cell cell = memory.Get(column, row);
    Cell& shown = Sent(column, row);
    if (cell == shown) continue;
    display_.WriteCell(column, row, cell);
    shown = cell;
    written = true;
  }
  return written;
}

// Writing cells moves a display's own cursor, so after them it is placed
// again even where it stays.
void FramePresenter::PlaceCursor(const CursorState& cursor,
                                 bool cells_written) {
  if (cursor.shape == CursorShape::kHidden) return;  // hidden before the cells
  const bool inside = cursor.column >= 1 && cursor.column <= columns_ &&
                      cursor.row >= 1 && cursor.row <= rows_;
  if (!inside) return;
  if (cells_written || sent_cursor_ != cursor) {
    display_.ShowCursorAt(cursor.column, cursor.row);
  }
}

Cell& FramePresenter::Sent(int column, int row) {
  return sent_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

}  // namespace kestro

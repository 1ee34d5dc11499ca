/*
 * Fills, recolours, saves and restores rectangles of video memory cell by cell. Both ends of a
 * rectangle count, so the loops run to `<=` and an empty rectangle touches nothing.
 */
#include "toolkit/internal/cells.h"

#include <algorithm>

namespace kestro {

void FillRect(VideoMemory& memory, const Rect& area, Cell cell) {
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      memory.Put(column, row, cell);
    }
  }
}

void Recolour(VideoMemory& memory, const Rect& area, std::uint8_t attribute) {
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      memory.Put(column, row,
                 Cell{memory.Get(column, row).character, attribute});
    }
  }
}

void PutText(VideoMemory& memory, int column, int row, std::string_view text,
             std::uint8_t attribute) {
  memory.PutRun(column, row, text, attribute);
}

SavedCells::SavedCells(const VideoMemory& memory, const Rect& area)
    : area_(area) {
  if (area.Empty()) return;
  cells_.reserve(static_cast<std::size_t>(area.Width() * area.Height()));
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      cells_.push_back(memory.Get(column, row));
    }
  }
}

void SavedCells::Restore(VideoMemory& memory, const Rect& part) const {
  // Clipping to the saved area keeps the index below within `cells_`; a part that lies wholly
  // outside leaves the loops nothing to do.
  const int top = std::max(part.top, area_.top);
  const int bottom = std::min(part.bottom, area_.bottom);
  const int left = std::max(part.left, area_.left);
  const int right = std::min(part.right, area_.right);
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      // The constructor saved row by row: for an area 10 wide with its corner at column 5, row 3,
      // the cell at column 7, row 4 is at 1 * 10 + 7 - 5 = 12.
      const auto index = static_cast<std::size_t>(
          (row - area_.top) * area_.Width() + column - area_.left);
      memory.Put(column, row, cells_[index]);
    }
  }
}

}  // namespace kestro

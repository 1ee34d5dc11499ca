/*
 * Stores the text screen as one flat array of cells, row after row, and keeps for each row the
 * span of columns that changed since the last ClearDamage. Put and PutRun compare a cell before
 * storing it, so drawing the same content again damages nothing. Both report real changes to
 * Damaged, which widens the row's span and the range of touched rows that ClearDamage later walks.
 */
#include "toolkit/video_memory.h"

#include <algorithm>

namespace kestro {

VideoMemory::VideoMemory(int columns, int rows) : columns_(0), rows_(0) {
  Resize(columns, rows);
}

Cell VideoMemory::Get(int column, int row) const {
  if (!Contains(column, row)) return Cell{};
  // Row 2, column 3 of an 80-column grid is index (2 - 1) * 80 + 3 - 1 = 82.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

void VideoMemory::Put(int column, int row, Cell cell) {
  if (!Contains(column, row)) return;
  Cell& target =
      cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  if (target == cell) return;
  target = cell;
  Damaged(row, column, column);
}

void VideoMemory::PutRun(int column, int row, std::string_view characters,
                         std::uint8_t attribute) {
  if (row < 1 || row > rows_ || column > columns_) return;
  // Text that starts left of the grid loses its leading characters: from column -1 two are skipped
  // and the third lands in column 1.
  if (column < 1) {
    const auto skipped = static_cast<std::size_t>(1 - column);
    if (skipped >= characters.size()) return;
    characters.remove_prefix(skipped);
    column = 1;
  }
  const int count =
      std::min(static_cast<int>(characters.size()), columns_ - column + 1);
  Cell* cell =
      &cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  int first = 0;
  int last = 0;
  for (int i = 0; i < count; ++i, ++cell) {
    const Cell wanted{
        static_cast<std::uint8_t>(characters[static_cast<std::size_t>(i)]),
        attribute};
    if (*cell == wanted) continue;
    *cell = wanted;
    // Columns count from 1, so 0 can mean that no cell has changed yet.
    if (first == 0) first = column + i;
    last = column + i;
  }
  if (first != 0) Damaged(row, first, last);
}

void VideoMemory::Damaged(int row, int first, int last) {
  if (!damaged_) {
    first_damaged_row_ = last_damaged_row_ = row;
  } else {
    first_damaged_row_ = std::min(first_damaged_row_, row);
    last_damaged_row_ = std::max(last_damaged_row_, row);
  }
  damaged_ = true;
  Damage& damage = damage_[static_cast<std::size_t>(row - 1)];
  if (damage.first == 0) {
    damage = Damage{first, last};
  } else {
    // One span covers all changes of a row: columns 3 and 70 give 3 to 70, unchanged cells between
    // included.
    damage.first = std::min(damage.first, first);
    damage.last = std::max(damage.last, last);
  }
}

void VideoMemory::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(
      static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
      Cell{});
  damage_.assign(static_cast<std::size_t>(rows_), Damage{});
  DamageAll();
}

VideoMemory::Damage VideoMemory::RowDamage(int row) const {
  if (row < 1 || row > rows_) return Damage{};
  return damage_[static_cast<std::size_t>(row - 1)];
}

void VideoMemory::ClearDamage() {
  if (!damaged_) return;
  // Rows outside this range are clean already, since Damaged and DamageAll keep the range around
  // every damaged row.
  for (int row = first_damaged_row_; row <= last_damaged_row_; ++row) {
    damage_[static_cast<std::size_t>(row - 1)] = Damage{};
  }
  damaged_ = false;
}

void VideoMemory::DamageAll() {
  damage_.assign(damage_.size(), columns_ > 0 ? Damage{1, columns_} : Damage{});
  damaged_ = columns_ > 0 && rows_ > 0;
  first_damaged_row_ = 1;
  last_damaged_row_ = rows_;
}

}  // namespace kestro

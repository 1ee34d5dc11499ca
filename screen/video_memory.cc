/*
 * Keeps a grid of cells, counted from 1 and stored row by row, and for each row the span of
 * columns changed since the last TakeDamage. Put widens that span; a reader asks RowDamage what to
 * redraw and then calls TakeDamage, which forgets all spans at once.
 */
#include "screen/video_memory.h"

#include <algorithm>

namespace kestro {

VideoMemory::VideoMemory(int columns, int rows) : columns_(0), rows_(0) {
  Resize(columns, rows);
}

Cell VideoMemory::Get(int column, int row) const {
  if (!Contains(column, row)) return Cell{};
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

void VideoMemory::Put(int column, int row, Cell cell) {
  if (!Contains(column, row)) return;
  Cell& target =
      cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  // Writing the same cell again leaves no damage, so repeated drawing costs no output.
  if (target == cell) return;
  target = cell;
  Damage& damage = damage_[static_cast<std::size_t>(row - 1)];
  if (damage.first == 0) {
    damage = Damage{column, column};
  } else {
    // A row has one span: changes at columns 5 and 20 give 5 to 20, with the unchanged cells
    // between.
    damage.first = std::min(damage.first, column);
    damage.last = std::max(damage.last, column);
  }
}

void VideoMemory::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(static_cast<std::size_t>(columns_ * rows_), Cell{});
  damage_.assign(static_cast<std::size_t>(rows_), Damage{});
  DamageAll();
}

VideoMemory::Damage VideoMemory::RowDamage(int row) const {
  if (row < 1 || row > rows_) return Damage{};
  return damage_[static_cast<std::size_t>(row - 1)];
}

bool VideoMemory::AnyDamage() const {
  return std::any_of(damage_.begin(), damage_.end(),
                     [](const Damage& d) { return d.first != 0; });
}

void VideoMemory::TakeDamage() { damage_.assign(damage_.size(), Damage{}); }

void VideoMemory::DamageAll() {
  // A first column of 0 means no damage, so a grid without columns must not get a span that starts
  // at 1.
  damage_.assign(damage_.size(), columns_ > 0 ? Damage{1, columns_} : Damage{});
}

}  // namespace kestro

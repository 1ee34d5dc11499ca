#ifndef KESTRO_TOOLKIT_VIDEO_MEMORY_H_
#define KESTRO_TOOLKIT_VIDEO_MEMORY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cell.h"

namespace kestro {

// The screen that the windows are laid out on, a PC text screen. The video
// memory has this size whatever size the terminal says it has: only these
// cells are ever drawn.
inline constexpr int kLayoutColumns = 80;
inline constexpr int kLayoutRows = 25;

enum class CursorShape { kUnderline, kHidden };

struct CursorState {
  int column = 1;  // counted from 1
  int row = 1;
  CursorShape shape = CursorShape::kUnderline;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// The text screen the toolkit draws on. Positions count from 1; writes
// outside the grid are dropped. Each row remembers the columns changed since
// the last ClearDamage, so a display only looks at what moved.
class VideoMemory {
 public:
  struct Damage {
    int first = 0;  // 0 when the row is clean
    int last = 0;
  };

  VideoMemory(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool Contains(int column, int row) const {
    return column >= 1 && column <= columns_ && row >= 1 && row <= rows_;
  }

  Cell Get(int column, int row) const;
  void Put(int column, int row, Cell cell);
  // One cell a byte from (column, row) rightwards, all in `attribute`; the
  // part past the grid's edge is dropped.
  void PutRun(int column, int row, std::string_view characters,
              std::uint8_t attribute);

  const CursorState& cursor() const { return cursor_; }
  void SetCursor(const CursorState& cursor) { cursor_ = cursor; }

  // Changes the grid's size; every cell becomes a blank in attribute 0x07
  // and the whole grid counts as damaged.
  void Resize(int columns, int rows);

  // Damage of row `row` since the last ClearDamage.
  Damage RowDamage(int row) const;
  bool AnyDamage() const { return damaged_; }
  void ClearDamage();
  void DamageAll();

 private:
  void Damaged(int row, int first, int last);

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  std::vector<Damage> damage_;
  bool damaged_ = false;  // some row has damage, within these rows
  int first_damaged_row_ = 0;
  int last_damaged_row_ = 0;
  CursorState cursor_;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_VIDEO_MEMORY_H_

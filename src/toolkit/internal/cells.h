#ifndef KESTRO_TOOLKIT_INTERNAL_CELLS_H_
#define KESTRO_TOOLKIT_INTERNAL_CELLS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolkit/rect.h"
#include "toolkit/video_memory.h"

namespace kestro {

// Cell-level drawing on video memory. Cells outside the memory are dropped.

void FillRect(VideoMemory& memory, const Rect& area, Cell cell);
// Gives every cell of `area` the attribute and keeps its character.
void Recolour(VideoMemory& memory, const Rect& area, std::uint8_t attribute);
// One cell a byte, left to right from (column, row), never past the
// memory's edge; every byte shows as its glyph.
void PutText(VideoMemory& memory, int column, int row, std::string_view text,
             std::uint8_t attribute);

// A copy of the cells of a rectangle, to be put back later.
class SavedCells {
 public:
  SavedCells() = default;
  SavedCells(const VideoMemory& memory, const Rect& area);

  const Rect& area() const { return area_; }
  // Puts back the saved cells that lie inside `part`.
  void Restore(VideoMemory& memory, const Rect& part) const;
  void Restore(VideoMemory& memory) const { Restore(memory, area_); }

 private:
  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_INTERNAL_CELLS_H_

#ifndef KESTRO_TESTS_SUPPORT_FAKE_DISPLAY_H_
#define KESTRO_TESTS_SUPPORT_FAKE_DISPLAY_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/cell.h"
#include "platform/display.h"
#include "toolkit/rect.h"
#include "toolkit/video_memory.h"

namespace kestro::test_support {

// A display whose size, colour and visibility a test sets. It keeps what it
// was sent as a screen of cells with a cursor, as a person would see it, and
// counts its frames; `on_frame` sees the screen at the end of each frame.
// Setting `lost` makes the next frame start on a screen of unknown content.
class FakeDisplay final : public Display {
 public:
  explicit FakeDisplay(bool is_visible = true, bool in_colour = true,
                       int width = 80, int height = 25)
      : visible(is_visible),
        colour(in_colour),
        columns(width),
        rows(height),
        screen(width, height) {}

  bool Visible() const override { return visible; }
  bool Colour() const override { return colour; }
  int Columns() const override { return columns; }
  int Rows() const override { return rows; }
  bool StartFrame() override {
    const bool was_lost = lost;
    lost = false;
    return was_lost;
  }
  void ClearScreen() override {
    ++clears;
    screen.Resize(columns, rows);
    screen.ClearDamage();
  }
  void WriteCell(int column, int row, Cell cell) override {
    ++cells_written;
    screen.Put(column, row, cell);
  }
  void HideCursor() override {
    CursorState cursor = screen.cursor();
    cursor.shape = CursorShape::kHidden;
    screen.SetCursor(cursor);
  }
  void ShowCursorAt(int column, int row) override {
    screen.SetCursor(CursorState{column, row, CursorShape::kUnderline});
  }
  void Flush() override {
    ++frames;
    if (on_frame) on_frame(screen);
  }

  bool visible;
  bool colour;
  int columns;
  int rows;
  bool lost = false;
  VideoMemory screen;  // what was sent; its damage is not used
  int frames = 0;
  int clears = 0;
  int cells_written = 0;
  std::function<void(const VideoMemory& screen)> on_frame;
};

// The characters of `length` cells of a row, from `column` on.
inline std::string TextAt(const VideoMemory& memory, int row, int column,
                          int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) {
    text += static_cast<char>(memory.Get(c, row).character);
  }
  return text;
}

// Every value of one field of the cells that occurs in `area`.
inline std::set<std::uint8_t> ValuesIn(const VideoMemory& memory,
                                       const Rect& area,
                                       std::uint8_t Cell::*field) {
  std::set<std::uint8_t> values;
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      values.insert(memory.Get(column, row).*field);
    }
  }
  return values;
}

inline std::set<std::uint8_t> AttributesIn(const VideoMemory& memory,
                                           const Rect& area) {
  return ValuesIn(memory, area, &Cell::attribute);
}

inline std::set<std::uint8_t> CharactersIn(const VideoMemory& memory,
                                           const Rect& area) {
  return ValuesIn(memory, area, &Cell::character);
}

// All cells, row by row, to compare whole screens.
inline std::vector<Cell> Snapshot(const VideoMemory& memory) {
  std::vector<Cell> cells;
  for (int row = 1; row <= memory.rows(); ++row) {
    for (int column = 1; column <= memory.columns(); ++column) {
      cells.push_back(memory.Get(column, row));
    }
  }
  return cells;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAKE_DISPLAY_H_

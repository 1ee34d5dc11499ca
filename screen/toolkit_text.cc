/*
 * Text and cursor changes go into the video memory, and Update follows each of them. The centring
 * calls only work out a position and leave the writing to WindowWrite and ScreenWrite. Window
 * positions count from the window's inner rectangle, ScreenCentre and PlaceCursor count from the
 * text area's corner, and ScreenWrite takes its row and column as they are in the memory.
 */
#include <string_view>

#include "screen/cells.h"
#include "screen/toolkit.h"

// The toolkit's writes, cursor, waits and tones.

namespace kestro {

void Toolkit::WindowWrite(WindowId id, std::string_view text, int row,
                          int column, std::uint8_t attribute) {
  const Window* window = Find(id);
  if (window == nullptr || !OnStack(id)) return;
  const Rect& inner = window->inner;
  if (row < 1 || row > inner.Height() || column < 1 || column > inner.Width()) {
    return;
  }
  // Cuts the text at the inner right edge, so that it cannot run over the frame: with width 10 and
  // column 8, at most 3 characters remain.
  text = text.substr(0, static_cast<std::size_t>(inner.Width() - column + 1));
  PutText(memory_, inner.left + column - 1, inner.top + row - 1, text,
          attribute);
  Update();
}

void Toolkit::WindowCentre(WindowId id, std::string_view text, int row,
                           std::uint8_t attribute) {
  const int width = GetInnerRect(id).Width();
  const int length = static_cast<int>(text.size());
  // Text that fills the window starts at column 1 and WindowWrite cuts the rest. An odd blank goes
  // to the right: width 10 and length 5 give column 3, with 2 blanks before and 3 after.
  const int column = length >= width ? 1 : (width - length) / 2 + 1;
  WindowWrite(id, text, row, column, attribute);
}

void Toolkit::ScreenWrite(std::string_view text, int row, int column,
                          std::uint8_t attribute) {
  PutText(memory_, column, row, text, attribute);
  Update();
}

void Toolkit::ScreenCentre(std::string_view text, int row,
                           std::uint8_t attribute) {
  const int length = static_cast<int>(text.size());
  // For a text area from column 1 to 80 and 10 characters this is 80 / 2 - 5 + 1 = 36.
  const int column =
      (text_area_.left + text_area_.right - 1) / 2 - length / 2 + 1;
  ScreenWrite(text, text_area_.top + row - 1, column, attribute);
}

void Toolkit::ClearScreen() {
  FillRect(memory_, text_area_, Cell{' ', current_attr_});
  CursorState cursor = memory_.cursor();
  cursor.column = text_area_.left;
  cursor.row = text_area_.top;
  memory_.SetCursor(cursor);
  Update();
}

void Toolkit::PlaceCursor(int column, int row) {
  if (column < 1 || row < 1 || column > text_area_.Width() ||
      row > text_area_.Height()) {
    return;
  }
  CursorState cursor = memory_.cursor();
  cursor.column = text_area_.left + column - 1;
  cursor.row = text_area_.top + row - 1;
  memory_.SetCursor(cursor);
  Update();
}

void Toolkit::UnderlineCursor() {
  CursorState cursor = memory_.cursor();
  cursor.shape = CursorShape::kUnderline;
  memory_.SetCursor(cursor);
  Update();
}

void Toolkit::WaitMs(int ms) {
  if (ms <= 0 || !display_.Visible()) return;
  Flush();
  clock_.WaitMs(ms);
}

void Toolkit::Tone(int hz, int ms) {
  ToneOn(hz);
  // The length depends on WaitMs, which returns at once without a visible display, even when the
  // speaker is audible.
  if (speaker_.Audible()) WaitMs(ms);
  ToneOff();
}

}  // namespace kestro

#ifndef KESTRO_TERMINAL_TERMINAL_WRITER_H_
#define KESTRO_TERMINAL_TERMINAL_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/cell.h"

namespace kestro {

// Collects the bytes of one frame for an ANSI terminal. It keeps what the
// terminal already has (cursor position and visibility, rendition) and sends
// a rendition only when it changes and the shortest cursor move it knows.
class TerminalWriter {
 public:
  explicit TerminalWriter(bool colour) : colour_(colour) {}

  // The terminal's width: where writing a glyph leaves the cursor.
  void SetColumns(int columns) { columns_ = columns; }

  // The cursor's place and the rendition become unknown; the next move and
  // rendition go out in full.
  void ForgetPosition();
  // The same, and the cursor's visibility too.
  void ForgetEverything();

  // The whole screen blank in the terminal's default colours.
  void ClearScreen();
  void Put(int column, int row, Cell cell);
  // The default rendition in force, so that whatever writes next starts
  // from the user's own colours.
  void ResetRendition();
  void HideCursor();
  void ShowCursorAt(int column, int row);

  bool empty() const { return bytes_.empty(); }
  std::string TakeBytes();

 private:
  void MoveTo(int column, int row);
  void SetAttribute(std::uint8_t attribute);
  void SetCursorVisible(bool visible);

  bool colour_;
  int columns_ = 80;
  std::string bytes_;
  std::optional<int> column_;  // where the terminal's cursor stands
  std::optional<int> row_;
  std::optional<std::uint8_t> attribute_;
  std::optional<bool> cursor_visible_;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_WRITER_H_

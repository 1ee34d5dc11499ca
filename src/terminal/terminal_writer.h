#ifndef KESTRO_TERMINAL_TERMINAL_WRITER_H_
#define KESTRO_TERMINAL_TERMINAL_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/cell.h"
#include "terminal/terminal_glyphs.h"

namespace kestro {

// Collects the bytes of one frame for an ANSI terminal. It keeps what the
// terminal already has (cursor position and visibility, rendition,
// character set) and sends a rendition only when it changes and the
// shortest cursor move it knows. Glyphs go out as `glyphs` has them; the
// alternate character set is left before a rendition changes (some
// terminals select it by rendition) and at the end of every frame, so that
// whatever writes next finds the terminal's own.
class TerminalWriter {
 public:
  explicit TerminalWriter(bool colour,
                          TerminalGlyphs glyphs = TerminalGlyphs::Utf8())
      : colour_(colour), glyphs_(std::move(glyphs)) {}

  // The terminal's width: where writing a glyph leaves the cursor.
  void SetColumns(int columns) { columns_ = columns; }

  // The cursor's place and the rendition become unknown; the next move and
  // rendition go out in full.
  void ForgetPosition();
  // The same, and the cursor's visibility too.
  void ForgetEverything();

  // The whole screen blank in the terminal's default colours, and the
  // alternate character set made ready where the terminal needs that.
  void ClearScreen();
  void Put(int column, int row, Cell cell);
  // The default rendition and character set in force, so that whatever
  // writes next starts from the user's own.
  void ResetRendition();
  void HideCursor();
  void ShowCursorAt(int column, int row);

  bool empty() const { return bytes_.empty(); }
  std::string TakeBytes();

 private:
  void MoveTo(int column, int row);
  void SetAttribute(std::uint8_t attribute);
  void SetCursorVisible(bool visible);
  void SetAlternate(bool alternate);

  bool colour_;
  TerminalGlyphs glyphs_;
  int columns_ = 80;
  std::string bytes_;
  std::optional<int> column_;  // where the terminal's cursor stands
  std::optional<int> row_;
  std::optional<std::uint8_t> attribute_;
  std::optional<bool> cursor_visible_;
  std::optional<bool> alternate_;  // the alternate character set is in use
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_WRITER_H_

#ifndef KESTRO_TERMINAL_TERMINAL_DISPLAY_H_
#define KESTRO_TERMINAL_TERMINAL_DISPLAY_H_

#include <vector>

#include "platform/cell.h"
#include "platform/display.h"
#include "terminal/terminal_events.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_writer.h"

namespace kestro {

// A display on a terminal (standard output), on its main screen so that the
// last screen stays when the program has ended. Cells go out as code-page-437
// glyphs, in the form `glyphs` gives them, with SGR renditions; each frame is
// one write.
class TerminalDisplay final : public Display {
 public:
  // `colour` comes from TerminalHasColour, `glyphs` from
  // ChooseTerminalGlyphs. `events` (may be null) tells of a resize or a
  // stop, after which the screen must be drawn anew.
  TerminalDisplay(int fd, bool colour, TerminalEvents* events,
                  TerminalGlyphs glyphs = TerminalGlyphs::Utf8());

  bool Visible() const override { return true; }
  bool Colour() const override { return colour_; }
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  bool StartFrame() override;
  void ClearScreen() override;
  void WriteCell(int column, int row, Cell cell) override;
  void HideCursor() override;
  void ShowCursorAt(int column, int row) override;
  void Flush() override;

 private:
  void ReadSize();
  // Keeps count of the cells on the terminal that are not blank, and tells
  // `events` whether there are any: while a frame goes out, those it had
  // before count as well.
  void NoteCell(int column, int row, Cell cell);
  // After the frame's last cell the default rendition is put back, so that
  // whatever writes next starts from the user's own colours.
  void EndCells();

  int fd_;
  bool colour_;
  TerminalEvents* events_;
  int columns_ = 0;
  int rows_ = 0;
  TerminalWriter writer_;
  bool cells_written_ = false;  // in this frame, since the last EndCells
  // The layout's cells that the terminal shows drawn, and how many; any
  // cell outside the layout counts until the next clear.
  std::vector<bool> drawn_;
  int drawn_count_ = 0;
  bool drawn_outside_ = false;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_DISPLAY_H_

#ifndef KESTRO_PLATFORM_DISPLAY_H_
#define KESTRO_PLATFORM_DISPLAY_H_

#include "platform/cell.h"

namespace kestro {

// The platform seam that shows cells to a person: all that a backend knows.
// It writes cells, places the cursor, clears and flushes; what to send and
// when is decided before it (FramePresenter). Columns and rows count from 1.
class Display {
 public:
  virtual ~Display() = default;

  // False when nobody can see the screen (headless): the toolkit then skips
  // its animation and countdown waits. It stays as it is while the display
  // lives.
  virtual bool Visible() const = 0;
  // False for a monochrome display; PickAttr reads it.
  virtual bool Colour() const = 0;
  // The screen's size as the display knows it now. It changes only in
  // StartFrame.
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;

  // Begins a frame. True when what the screen shows is no longer known (it
  // was resized, or the program was stopped and others used it): the frame
  // then clears it and writes every cell. The size is read again then.
  virtual bool StartFrame() = 0;
  // Every cell blank (' ' in attribute 0x07).
  virtual void ClearScreen() = 0;
  virtual void WriteCell(int column, int row, Cell cell) = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursorAt(int column, int row) = 0;
  // Ends the frame: what it wrote reaches the screen.
  virtual void Flush() = 0;
};

// Headless: an 80 x 25 screen that nothing shows.
class NullDisplay final : public Display {
 public:
  bool Visible() const override { return false; }
  bool Colour() const override { return true; }
  int Columns() const override { return 80; }
  int Rows() const override { return 25; }
  bool StartFrame() override { return false; }
  void ClearScreen() override {}
  void WriteCell(int, int, Cell) override {}
  void HideCursor() override {}
  void ShowCursorAt(int, int) override {}
  void Flush() override {}
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_DISPLAY_H_

#ifndef KESTRO_SCREEN_DISPLAY_H_
#define KESTRO_SCREEN_DISPLAY_H_

#include "screen/video_memory.h"

namespace kestro {

// The platform seam that shows the video memory to a person. The toolkit only
// writes cells; a display decides when and how they reach the user.
class Display {
 public:
  virtual ~Display() = default;

  // False when nobody can see the screen (headless): the toolkit then skips
  // its animation and countdown waits.
  virtual bool Visible() const = 0;
  // False for a monochrome display; PickAttr reads it.
  virtual bool Colour() const = 0;
  // The screen's size as the display knows it now.
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;

  // Shows what changed in `memory` and takes its damage. Without `force` a
  // display may skip a call that comes too soon after the last frame.
  virtual void Present(VideoMemory& memory, bool force) = 0;
  // Whether an unforced Present now would show a frame. Drawing that
  // nobody would see before the next frame may wait until then.
  virtual bool FrameDue() const { return true; }
};

// Headless: an 80 x 25 screen that nothing shows.
class NullDisplay final : public Display {
 public:
  bool Visible() const override { return false; }
  bool Colour() const override { return true; }
  int Columns() const override { return 80; }
  int Rows() const override { return 25; }
  void Present(VideoMemory& memory, bool) override { memory.TakeDamage(); }
  bool FrameDue() const override { return false; }
};

}  // namespace kestro

#endif  // KESTRO_SCREEN_DISPLAY_H_

#ifndef KESTRO_TOOLKIT_TOOLKIT_H_
#define KESTRO_TOOLKIT_TOOLKIT_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "toolkit/attr_pair.h"
#include "toolkit/frame_presenter.h"
#include "toolkit/internal/cells.h"
#include "toolkit/internal/window.h"
#include "toolkit/rect.h"
#include "toolkit/video_memory.h"
#include "toolkit/window_id.h"

namespace kestro {

struct WindowOptions {
  bool framed = true;
  bool cleared = true;
};

// The text-window toolkit: framed windows on video memory that save what
// lies beneath them, positioned and centred writes, the cursor, keys, tones
// and waits. Columns and rows count from 1.
//
// A window handle has an order: made, then displayed and removed (only the
// current window, the last displayed) any number of times, then freed; it
// is written in only while on the screen, and resized only while off it. A
// handle used out of that order, or once it was freed, stops a debug build
// at an assertion; a release build ignores the call.
//
// Drawing goes to the memory; a frame is asked for after each operation
// (it waits while frames come too fast) and forced before every wait and
// when the last window goes. When the display is not visible nothing waits:
// no animation, no tone lengths, no WaitMs.
class Toolkit {
 public:
  Toolkit(VideoMemory& memory, Display& display, Keyboard& keyboard,
          Speaker& speaker, Clock& clock);
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  // Holds back the display requests of the operations inside its scope and
  // makes one when it ends, for callers that write many small texts at once.
  class Batch {
   public:
    explicit Batch(Toolkit& toolkit);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Toolkit& toolkit_;
  };

  // Reads whether the display shows colour; TextArea becomes the whole
  // screen, which is the memory's, whatever the display's size.
  void PrepareScreen();

  // A window off screen, or none when its frame would leave the screen.
  std::optional<WindowId> MakeWindow(const Rect& inner,
                                     const ColourSet& colours,
                                     WindowOptions options);
  // A monochrome value of 0xFF stands for the reverse video 0x70.
  void SetBodyAttr(WindowId id, std::uint8_t colour, std::uint8_t mono);
  void SetBorderAttr(WindowId id, std::uint8_t colour, std::uint8_t mono);
  // A line across the frame at an inner row, in the frame pair in force now.
  void AddDivider(WindowId id, int inner_row, std::uint8_t left,
                  std::uint8_t line, std::uint8_t right);
  void AddTitle(WindowId id, std::string_view text, std::uint8_t colour,
                std::uint8_t mono);
  void CastShadow(WindowId id);
  void SetCursorHidden(WindowId id);
  void AnimateOpening(WindowId id, int ms_per_step);

  // Saves the screen beneath, draws the window and makes it current:
  // TextArea its inner rectangle, CurrentAttr its body attribute.
  void DisplayWindow(WindowId id);
  // Only the current window: the screen beneath comes back and the toolkit
  // state is what it was before that window was displayed.
  void RemoveWindow(WindowId id);
  // A window on the screen is not freed.
  void FreeWindow(WindowId id);
  // Forgets the stack; windows still on it stay drawn but can no longer be
  // removed.
  void FreeWindowStack();

  Rect GetInnerRect(WindowId id) const;
  // Only while the window is off the screen, and only when its frame stays
  // on the screen; otherwise nothing changes.
  void SetInnerRect(WindowId id, const Rect& inner);

  // At an inner row and column of a window on the screen, cut at its right
  // inner edge.
  void WindowWrite(WindowId id, std::string_view text, int row, int column,
                   std::uint8_t attribute);
  // Centred in an inner row: indented (width - length) div 2, or cut to the
  // inner width.
  void WindowCentre(WindowId id, std::string_view text, int row,
                    std::uint8_t attribute);
  // At a screen position, across any window; cut only by the screen's edge.
  void ScreenWrite(std::string_view text, int row, int column,
                   std::uint8_t attribute);
  // Centred between TextArea's sides, at a row of TextArea.
  void ScreenCentre(std::string_view text, int row, std::uint8_t attribute);

  // TextArea blank in CurrentAttr, cursor at its top left.
  void ClearScreen();
  // At a column and row of TextArea; ignored outside it.
  void PlaceCursor(int column, int row);
  void UnderlineCursor();

  std::uint8_t PickAttr(std::uint8_t colour, std::uint8_t mono) const {
    return Pick(AttrPair{colour, mono}, colour_);
  }
  std::uint8_t CurrentAttr() const { return current_attr_; }
  void SetCurrentAttr(std::uint8_t attribute) { current_attr_ = attribute; }
  const Rect& TextArea() const { return text_area_; }
  bool Colour() const { return colour_; }
  bool Visible() const { return display_.Visible(); }
  int WindowsOnScreen() const { return static_cast<int>(stack_.size()); }
  bool OnScreen(WindowId id) const;

  bool KeyWaiting() { return keyboard_.KeyWaiting(); }
  int TakeKey() { return keyboard_.TakeKey(); }
  void ToneOn(int hz) { speaker_.ToneOn(hz); }
  void ToneOff() { speaker_.ToneOff(); }
  // Shows the screen, then waits; no wait when nobody can see the screen.
  void WaitMs(int ms);
  // ToneOn, a wait of `ms` while the speaker can be heard, ToneOff.
  void Tone(int hz, int ms);

  // Makes the display show the memory now.
  void PresentNow() { presenter_.Present(memory_, true); }
  // Whether a frame asked for now would be shown; drawing that nobody would
  // see before the next frame may wait until then.
  bool FrameDue() { return presenter_.FrameDue(); }

 private:
  // The state that a window's display changes and its removal puts back.
  struct SavedState {
    Rect text_area;
    std::uint8_t current_attr = 0x07;
    CursorState cursor;
  };
  struct ShownWindow {
    WindowId id;
    SavedCells beneath;
    SavedState before;
  };

  Window* Find(WindowId id);
  const Window* Find(WindowId id) const;
  Rect WholeScreen() const;
  bool FitsOnScreen(const Window& window) const;
  bool Animated(const Window& window) const;
  void Update();

  VideoMemory& memory_;
  Display& display_;
  Keyboard& keyboard_;
  Speaker& speaker_;
  Clock& clock_;
  FramePresenter presenter_;

  bool colour_ = true;
  std::uint8_t current_attr_ = 0x07;
  Rect text_area_;
  std::vector<std::optional<Window>> windows_;  // indexed by WindowId
  std::vector<ShownWindow> stack_;              // the WindowStack
  int batch_depth_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_TOOLKIT_H_

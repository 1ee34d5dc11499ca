#ifndef KESTRO_TOOLKIT_INTERNAL_WINDOW_H_
#define KESTRO_TOOLKIT_INTERNAL_WINDOW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/attr_pair.h"
#include "toolkit/rect.h"
#include "toolkit/video_memory.h"

namespace kestro {

inline constexpr std::uint8_t kFrameTopLeft = 0xD5;
inline constexpr std::uint8_t kFrameTopRight = 0xB8;
inline constexpr std::uint8_t kFrameBottomLeft = 0xD4;
inline constexpr std::uint8_t kFrameBottomRight = 0xBE;
inline constexpr std::uint8_t kFrameHorizontal = 0xCD;
inline constexpr std::uint8_t kFrameVertical = 0xB3;

struct Divider {
  int inner_row = 0;
  std::uint8_t left = 0;
  std::uint8_t line = 0;
  std::uint8_t right = 0;
  AttrPair pair;
};

struct WindowTitle {
  std::string text;
  AttrPair pair;
};

// How a window looks and where it lies; the toolkit keeps whether it is on
// the screen.
struct Window {
  Rect inner;
  bool framed = true;
  bool cleared = true;
  ColourSet colours;
  std::vector<Divider> dividers;
  std::optional<WindowTitle> title;
  bool shadowed = false;
  bool cursor_hidden = false;
  int animation_ms = 0;  // 0: no opening and closing animation

  // The inner rectangle, with the frame around it when framed.
  Rect Outline() const { return framed ? inner.Grown(1, 1) : inner; }
  // The outline and the shadow: every cell the window covers.
  Rect Covered() const;
};

// Draws the whole window: interior (when cleared), frame, dividers, title
// and shadow.
void PaintWindow(VideoMemory& memory, const Window& window, bool colour);
// One step of the opening or closing animation: a blank box in the body
// attribute, framed in the frame attribute.
void PaintAnimationStep(VideoMemory& memory, const Window& window,
                        const Rect& box, bool colour);
// The boxes the animation shows on its way from the centre of `outline`
// outwards, smallest first, without the full outline itself.
std::vector<Rect> AnimationSteps(const Rect& outline);
// The two shadow strips of a window with this outline: two columns right of
// it from its second row, and the row below it shifted two columns right.
std::vector<Rect> ShadowStrips(const Rect& outline);

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_INTERNAL_WINDOW_H_

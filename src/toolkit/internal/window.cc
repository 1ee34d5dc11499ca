/*
 * Paints a window into video memory and works out the geometry of its shadow and its opening
 * animation. Nothing here sends a frame or waits; the caller does that between steps. PaintWindow
 * goes from the back to the front, each layer overwriting cells of the one before: interior,
 * frame, dividers, title.
 */
#include "toolkit/internal/window.h"

#include <algorithm>
#include <string_view>

#include "toolkit/internal/cells.h"

namespace kestro {
namespace {

void PaintFrameLines(VideoMemory& memory, const Rect& box,
                     std::uint8_t attribute) {
  // Below two cells either way, opposite corners would fall on the same cell. At exactly two, the
  // lines between them are empty rectangles and only the corners show.
  if (box.Width() < 2 || box.Height() < 2) return;
  const Rect top{box.left + 1, box.top, box.right - 1, box.top};
  const Rect bottom{box.left + 1, box.bottom, box.right - 1, box.bottom};
  FillRect(memory, top, Cell{kFrameHorizontal, attribute});
  FillRect(memory, bottom, Cell{kFrameHorizontal, attribute});
  const Rect left{box.left, box.top + 1, box.left, box.bottom - 1};
  const Rect right{box.right, box.top + 1, box.right, box.bottom - 1};
  FillRect(memory, left, Cell{kFrameVertical, attribute});
  FillRect(memory, right, Cell{kFrameVertical, attribute});
  memory.Put(box.left, box.top, Cell{kFrameTopLeft, attribute});
  memory.Put(box.right, box.top, Cell{kFrameTopRight, attribute});
  memory.Put(box.left, box.bottom, Cell{kFrameBottomLeft, attribute});
  memory.Put(box.right, box.bottom, Cell{kFrameBottomRight, attribute});
}

void PaintDivider(VideoMemory& memory, const Window& window,
                  const Divider& divider, bool colour) {
  // AddDivider stores the row unchecked and SetInnerRect may shrink the window later, so a row
  // outside the interior is dropped here.
  if (divider.inner_row < 1 || divider.inner_row > window.inner.Height()) {
    return;
  }
  const Rect outline = window.Outline();
  const int row = window.inner.top + divider.inner_row - 1;
  const std::uint8_t attribute = Pick(divider.pair, colour);
  FillRect(memory, Rect{outline.left, row, outline.right, row},
           Cell{divider.line, attribute});
  // The end pieces go on after the line, which runs across the whole outline and has just covered
  // the frame's side cells.
  memory.Put(outline.left, row, Cell{divider.left, attribute});
  memory.Put(outline.right, row, Cell{divider.right, attribute});
}

// Centred between the corners; a title wider than that loses its end.
void PaintTitle(VideoMemory& memory, const Window& window,
                const WindowTitle& title, bool colour) {
  const int width = window.inner.Width();
  std::string_view text = title.text;
  if (static_cast<int>(text.size()) > width) text = text.substr(0, width);
  // An odd spare cell goes to the right: a title of 5 in a width of 10 has 2 cells before it and 3
  // after.
  const int indent = (width - static_cast<int>(text.size())) / 2;
  PutText(memory, window.inner.left + indent, window.inner.top - 1, text,
          Pick(title.pair, colour));
}

}  // namespace

Rect Window::Covered() const {
  const Rect outline = Outline();
  if (!shadowed) return outline;
  return Rect{outline.left, outline.top, outline.right + 2, outline.bottom + 1};
}

// The strips share no cell, as the corner belongs to the lower one. An outline from (1, 1) to (10,
// 5) gives columns 11 to 12 of rows 2 to 5, and columns 3 to 12 of row 6; both lie inside
// Covered(), which is what gets saved.
std::vector<Rect> ShadowStrips(const Rect& outline) {
  return {Rect{outline.right + 1, outline.top + 1, outline.right + 2,
               outline.bottom},
          Rect{outline.left + 2, outline.bottom + 1, outline.right + 2,
               outline.bottom + 1}};
}

void PaintWindow(VideoMemory& memory, const Window& window, bool colour) {
  if (window.cleared) {
    FillRect(memory, window.inner,
             Cell{' ', Pick(window.colours.body, colour)});
  }
  if (window.framed) {
    PaintFrameLines(memory, window.Outline(),
                    Pick(window.colours.frame, colour));
    for (const Divider& divider : window.dividers) {
      PaintDivider(memory, window, divider, colour);
    }
    if (window.title) PaintTitle(memory, window, *window.title, colour);
  }
  if (window.shadowed) {
    for (const Rect& strip : ShadowStrips(window.Outline())) {
      Recolour(memory, strip, Pick(window.colours.shadow, colour));
    }
  }
}

void PaintAnimationStep(VideoMemory& memory, const Window& window,
                        const Rect& box, bool colour) {
  FillRect(memory, box, Cell{' ', Pick(window.colours.body, colour)});
  PaintFrameLines(memory, box, Pick(window.colours.frame, colour));
}

// The box grows from the centre in both directions at once, in an eighth as
// many steps as the longer half side, so the opening stays a short flourish
// (the Activity Window's takes 4 steps of 10 ms) and does not slow a run.
std::vector<Rect> AnimationSteps(const Rect& outline) {
  const int half_width = (outline.Width() - 1) / 2;
  const int half_height = (outline.Height() - 1) / 2;
  const int count = (std::max(half_width, half_height) + 7) / 8;
  std::vector<Rect> steps;
  // An outline of 60 by 11 has half sides 29 and 5, so count is (29 + 7) / 8 = 4 and the insets
  // are (21, 3), (14, 2) and (7, 1). Step `count` would be the outline itself and is left to
  // PaintWindow. With a longer half side of 8 or less there are no steps.
  for (int step = 1; step < count; ++step) {
    const int inset_x = half_width * (count - step) / count;
    const int inset_y = half_height * (count - step) / count;
    steps.push_back(outline.Grown(-inset_x, -inset_y));
  }
  return steps;
}

}  // namespace kestro

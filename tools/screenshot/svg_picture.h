#ifndef KESTRO_TOOLS_SCREENSHOT_SVG_PICTURE_H_
#define KESTRO_TOOLS_SCREENSHOT_SVG_PICTURE_H_

#include <string>

#include "support/vterm_screen.h"

namespace kestro {

// A terminal screen as an SVG picture of 9 x 18 pixel cells in the VGA
// text-mode colours. Every glyph is placed at its own cell, so the grid
// holds whatever the font's advance is and whether or not the renderer
// spaces a run of text by the font.
std::string SvgFromScreen(const test_support::VtermScreen& screen);

}  // namespace kestro

#endif  // KESTRO_TOOLS_SCREENSHOT_SVG_PICTURE_H_

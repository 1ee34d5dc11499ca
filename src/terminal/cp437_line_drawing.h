#ifndef KESTRO_TERMINAL_CP437_LINE_DRAWING_H_
#define KESTRO_TERMINAL_CP437_LINE_DRAWING_H_

#include <cstdint>
#include <optional>

namespace kestro {

// The VT100 line-drawing symbol (its letter in terminfo's `acsc`: 'q' a
// horizontal line, 'l' an upper left corner, 'a' a checker board ...) that
// shows a code-page-437 glyph, or nothing when the VT100 set has none that
// comes close. Double lines become single ones, as ncurses draws them.
std::optional<char> Cp437LineDrawing(std::uint8_t character);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_CP437_LINE_DRAWING_H_

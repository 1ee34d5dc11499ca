#ifndef KESTRO_TERMINAL_CP437_H_
#define KESTRO_TERMINAL_CP437_H_

#include <cstdint>
#include <string_view>

namespace kestro {

// The UTF-8 glyph that a PC text screen shows for a code-page-437 byte.
// Control codes have their picture glyphs (0x07 is a bullet, 0x7F a house),
// so no byte of a cell ever reaches a terminal as a control character.
std::string_view Cp437Glyph(std::uint8_t character);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_CP437_H_

#ifndef KESTRO_TERMINAL_CP437_ASCII_H_
#define KESTRO_TERMINAL_CP437_ASCII_H_

#include <cstdint>

namespace kestro {

// The printable ASCII character that stands in for a code-page-437 glyph on
// a terminal that is sent seven bits only: the glyph itself where it is
// ASCII, lines and corners as '-', '|', '=' and '+', shades and blocks as
// '#', a letter without its accent as the letter, and '?' where nothing
// comes close. Never a control character.
char Cp437Ascii(std::uint8_t character);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_CP437_ASCII_H_

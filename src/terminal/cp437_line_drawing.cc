/*
 * Turns a code-page-437 byte into a VT100 line-drawing letter by searching one fixed table from
 * top to bottom. Several bytes share a letter, so the way back from letter to byte is not unique.
 */
#include "terminal/cp437_line_drawing.h"

#include <array>

namespace kestro {
namespace {

struct Symbol {
  std::uint8_t character;
  char vt100;
};

// The size must equal the number of rows: with fewer rows the array's tail would be filled with
// zeros, and byte 0x00 would then be found with the symbol '\0' instead of nothing.
constexpr std::array<Symbol, 62> kSymbols = {{
    // Lines, single and double.
    {0xC4, 'q'},
    {0xCD, 'q'},  // ─ ═
    {0xB3, 'x'},
    {0xBA, 'x'},  // │ ║
    {0xDA, 'l'},
    {0xC9, 'l'},
    {0xD5, 'l'},
    {0xD6, 'l'},  // ┌ ╔ ╒ ╓
    {0xBF, 'k'},
    {0xBB, 'k'},
    {0xB8, 'k'},
    {0xB7, 'k'},  // ┐ ╗ ╕ ╖
    {0xC0, 'm'},
    {0xC8, 'm'},
    {0xD4, 'm'},
    {0xD3, 'm'},  // └ ╚ ╘ ╙
    {0xD9, 'j'},
    {0xBC, 'j'},
    {0xBE, 'j'},
    {0xBD, 'j'},  // ┘ ╝ ╛ ╜
    {0xC3, 't'},
    {0xCC, 't'},
    {0xC6, 't'},
    {0xC7, 't'},  // ├ ╠ ╞ ╟
    {0xB4, 'u'},
    {0xB9, 'u'},
    {0xB5, 'u'},
    {0xB6, 'u'},  // ┤ ╣ ╡ ╢
    {0xC2, 'w'},
    {0xCB, 'w'},
    {0xD1, 'w'},
    {0xD2, 'w'},  // ┬ ╦ ╤ ╥
    {0xC1, 'v'},
    {0xCA, 'v'},
    {0xCF, 'v'},
    {0xD0, 'v'},  // ┴ ╩ ╧ ╨
    {0xC5, 'n'},
    {0xCE, 'n'},
    {0xD8, 'n'},
    {0xD7, 'n'},  // ┼ ╬ ╪ ╫
    // Shades and blocks.
    {0xB0, 'h'},
    {0xB1, 'a'},
    {0xB2, 'a'},
    {0xDB, '0'},  // ░ ▒ ▓ █
    // Arrows.
    {0x1A, '+'},
    {0x10, '+'},
    {0x1B, ','},
    {0x11, ','},  // → ► ← ◄
    {0x18, '-'},
    {0x1E, '-'},
    {0x19, '.'},
    {0x1F, '.'},  // ↑ ▲ ↓ ▼
    // Signs.
    {0x04, '`'},
    {0xF8, 'f'},
    {0xF1, 'g'},
    {0xF3, 'y'},  // ♦ ° ± ≤
    {0xF2, 'z'},
    {0xE3, '{'},
    {0x9C, '}'},  // ≥ π £
    {0x07, '~'},
    {0xF9, '~'},
    {0xFA, '~'},  // • ∙ ·
}};

}  // namespace

std::optional<char> Cp437LineDrawing(std::uint8_t character) {
  // 0xC9 and 0xDA both give 'l'; 0x41 has no row, so the search runs out and gives nothing.
  for (const Symbol& symbol : kSymbols) {
    if (symbol.character == character) return symbol.vt100;
  }
  return std::nullopt;
}

}  // namespace kestro

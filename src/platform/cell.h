#ifndef KESTRO_PLATFORM_CELL_H_
#define KESTRO_PLATFORM_CELL_H_

#include <cstdint>

namespace kestro {

// One character cell of a PC text screen: a code-page-437 character byte and
// an attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_CELL_H_

#include "screen/sgr.h"

namespace kestro {
namespace {

// PC colour numbers (blue is 1, red is 4) in ANSI order (red is 1, blue 4).
constexpr int kAnsiFromPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string SgrForAttribute(std::uint8_t attribute) {
  if (attribute == 0x07) return "\x1b[0m";
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((foreground >= 8 ? 90 : 30) +
                        kAnsiFromPc[foreground & 0x07]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiFromPc[background]);
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

}  // namespace kestro

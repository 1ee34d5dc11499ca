#include "terminal/sgr.h"

namespace kestro {
namespace {

// PC colour numbers (blue is 1, red is 4) in ANSI order (red is 1, blue 4).
constexpr int kAnsiFromPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kDefaultAttribute = 0x07;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBrightBit = 0x08;

int Foreground(std::uint8_t attribute) { return attribute & 0x0F; }
int Background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }

}  // namespace

std::string SgrForAttribute(std::uint8_t attribute) {
  if (attribute == kDefaultAttribute) return "\x1b[0m";
  const int foreground = Foreground(attribute);
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((foreground >= 8 ? 90 : 30) +
                        kAnsiFromPc[foreground & 0x07]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiFromPc[Background(attribute)]);
  if (attribute & kBlinkBit) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string SgrForMonochromeAttribute(std::uint8_t attribute) {
  const int ink = Foreground(attribute) & 0x07;
  const bool paper = Background(attribute) == 7;
  // The blink bit shows as reverse video: a terminal whose every title,
  // label and figure blinks is hard to read, so nothing blinks without
  // colour, and their 0xFF is bold reverse.
  const bool reverse = ink == 0 ? paper : (attribute & kBlinkBit) != 0;
  std::string sgr = "\x1b[0";
  if (ink == 0 && !reverse) {
    sgr += ";8";  // black on black: the adapter shows nothing
  } else if (ink == 1) {
    sgr += ";4";
  }
  if (reverse) sgr += ";7";
  if (attribute & kBrightBit) sgr += ";1";
  sgr += 'm';
  return sgr;
}

}  // namespace kestro

#ifndef KESTRO_TOOLKIT_ATTR_PAIR_H_
#define KESTRO_TOOLKIT_ATTR_PAIR_H_

#include <cstdint>

namespace kestro {

// An attribute for a colour display and one for a monochrome display;
// PickAttr chooses between them.
struct AttrPair {
  std::uint8_t colour = 0x07;
  std::uint8_t mono = 0x07;
  friend bool operator==(const AttrPair&, const AttrPair&) = default;
};

// The attribute a display of this kind receives.
inline std::uint8_t Pick(AttrPair pair, bool colour) {
  return colour ? pair.colour : pair.mono;
}

// The defaults a new window takes: body, frame and shadow.
struct ColourSet {
  AttrPair body;
  AttrPair frame;
  AttrPair shadow;
};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_ATTR_PAIR_H_

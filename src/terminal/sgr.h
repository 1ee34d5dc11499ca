#ifndef KESTRO_TERMINAL_SGR_H_
#define KESTRO_TERMINAL_SGR_H_

#include <cstdint>
#include <string>

namespace kestro {

// The escape sequence that sets a PC text attribute on a terminal. 0x07 is
// the terminal's own default colours, so the user's theme stays.
std::string SgrForAttribute(std::uint8_t attribute);

// The same for a terminal shown without colour: the attribute is read as a
// monochrome adapter reads it (reverse, underline, bright, invisible) and
// becomes renditions only, never a colour and never blink; the blink bit
// shows as reverse video.
std::string SgrForMonochromeAttribute(std::uint8_t attribute);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_SGR_H_

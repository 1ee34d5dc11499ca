#ifndef KESTRO_SCREEN_SGR_H_
#define KESTRO_SCREEN_SGR_H_

#include <cstdint>
#include <string>

namespace kestro {

// The escape sequence that sets a PC text attribute on a terminal. 0x07 is
// the terminal's own default colours, so the user's theme stays.
std::string SgrForAttribute(std::uint8_t attribute);

}  // namespace kestro

#endif  // KESTRO_SCREEN_SGR_H_

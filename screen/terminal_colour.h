#ifndef KESTRO_SCREEN_TERMINAL_COLOUR_H_
#define KESTRO_SCREEN_TERMINAL_COLOUR_H_

#include "screen/terminal_environment.h"

namespace kestro {

// Whether the terminal is to be drawn in colour. Not when the user asks for
// no colour (NO_COLOR present and not empty), when the terminal type is
// unknown or "dumb", or when its terminfo entry declares fewer than 8
// colours. A terminal type without an entry is taken to show colour.
bool TerminalHasColour(const TerminalEnvironment& env);

}  // namespace kestro

#endif  // KESTRO_SCREEN_TERMINAL_COLOUR_H_

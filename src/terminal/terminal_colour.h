#ifndef KESTRO_TERMINAL_TERMINAL_COLOUR_H_
#define KESTRO_TERMINAL_TERMINAL_COLOUR_H_

#include "terminal/terminal_environment.h"

namespace kestro {

// Whether the terminal is to be drawn in colour. Not when the user asks for
// no colour (NO_COLOR present and not empty), when the terminal type is
// unknown or "dumb", or when its terminfo entry declares fewer than 8
// colours. A terminal type without an entry is not known to show any.
bool TerminalHasColour(const TerminalEnvironment& env);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_COLOUR_H_

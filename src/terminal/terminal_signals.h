#ifndef KESTRO_TERMINAL_TERMINAL_SIGNALS_H_
#define KESTRO_TERMINAL_TERMINAL_SIGNALS_H_

#include <vector>

namespace kestro {

// The signals whose default action ends the process and that a program may
// catch, the real-time ones included: whichever of them comes, the terminal
// must be put back first. (SIGKILL cannot be caught.)
std::vector<int> EndingSignals();

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_SIGNALS_H_

#ifndef KESTRO_TERMINAL_TERMINAL_INFO_H_
#define KESTRO_TERMINAL_TERMINAL_INFO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_environment.h"

namespace kestro {

// The number of colours that a compiled terminfo entry declares (0 when it
// declares none), or nothing when `entry` is not a compiled terminfo entry.
// Both the legacy format and the one with 32-bit numbers are read.
std::optional<int> TerminfoColours(std::string_view entry);

// The directories that hold compiled terminfo entries, in search order.
std::vector<std::string> TerminfoDirectories(const TerminalEnvironment& env);

// The colours of the first readable entry for `term` in `directories`, or
// nothing when there is none.
std::optional<int> FindTerminfoColours(
    const std::vector<std::string>& directories, std::string_view term);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_INFO_H_

#ifndef KESTRO_TERMINAL_TERMINAL_INFO_H_
#define KESTRO_TERMINAL_TERMINAL_INFO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_environment.h"

namespace kestro {

// What Kestro reads of a terminal's compiled terminfo entry.
struct TerminfoEntry {
  int colours = 0;  // `colors`; 0 when the entry declares none
  // The alternate character set: `acsc` pairs each line-drawing symbol of
  // the VT100 with the character that shows it, sent between `smacs` and
  // `rmacs`; `enacs` makes the set available. Absent when not declared.
  std::optional<std::string> acs_chars;
  std::optional<std::string> enter_alt_charset;
  std::optional<std::string> exit_alt_charset;
  std::optional<std::string> enable_alt_charset;
};

// The entry's capabilities, or nothing when `entry` is not a compiled
// terminfo entry. Both the legacy format and the one with 32-bit numbers are
// read; a capability whose string lies outside the entry counts as absent.
std::optional<TerminfoEntry> ParseTerminfo(std::string_view entry);

// The number of colours that a compiled terminfo entry declares (0 when it
// declares none), or nothing when `entry` is not a compiled terminfo entry.
std::optional<int> TerminfoColours(std::string_view entry);

// The directories that hold compiled terminfo entries, in search order.
std::vector<std::string> TerminfoDirectories(const TerminalEnvironment& env);

// The first readable entry for `term` in `directories`, or nothing when
// there is none.
std::optional<TerminfoEntry> FindTerminfo(
    const std::vector<std::string>& directories, std::string_view term);

// The colours of that entry.
std::optional<int> FindTerminfoColours(
    const std::vector<std::string>& directories, std::string_view term);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_INFO_H_

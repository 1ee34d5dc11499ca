#ifndef KESTRO_TERMINAL_TERMINFO_ENTRY_H_
#define KESTRO_TERMINAL_TERMINFO_ENTRY_H_

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// What Kestro reads of a terminal's terminfo entry.
struct TerminfoEntry {
  int colours = 0;  // `colors`; 0 when the entry declares none
  // The alternate character set: `acsc` pairs each line-drawing symbol of
  // the VT100 with the character that shows it, sent between `smacs` and
  // `rmacs`; `enacs` makes the set available. Absent when not declared.
  std::optional<std::string> acs_chars;
  std::optional<std::string> enter_alt_charset;
  std::optional<std::string> exit_alt_charset;
  std::optional<std::string> enable_alt_charset;

  bool operator==(const TerminfoEntry&) const = default;
};

// The entry of the terminal type `term`, found and read by ncurses'
// libtinfo with every search rule of terminfo(5): $TERMINFO, then
// ~/.terminfo, then each directory of $TERMINFO_DIRS, then the system's.
// Nothing when there is no usable entry (none found, a name that is a path,
// a generic type). Only those three variables are read; the terminal's
// state is not touched.
std::optional<TerminfoEntry> LoadTerminfo(std::string_view term);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINFO_ENTRY_H_

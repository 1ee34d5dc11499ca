#ifndef KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_
#define KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_

#include <optional>
#include <string>

#include "terminal/terminfo_entry.h"

namespace kestro {

// The environment values that tell what the terminal can show. The caller
// reads them (a value is absent when the variable is unset), so that the
// decision can be tested with any environment.
struct TerminalEnvironment {
  std::optional<std::string> term;      // TERM
  std::optional<std::string> no_color;  // NO_COLOR
  // TERM's terminfo entry (LoadTerminfo); absent when it has none.
  std::optional<TerminfoEntry> terminfo;
  // The character set of the locale that LC_ALL, LC_CTYPE or LANG name, as
  // the C library reports it ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1").
  std::optional<std::string> codeset;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_

#ifndef KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_
#define KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// The environment values that tell what the terminal can show. The caller
// reads them (a value is absent when the variable is unset), so that the
// decision can be tested with any environment.
struct TerminalEnvironment {
  std::optional<std::string> term;      // TERM
  std::optional<std::string> no_color;  // NO_COLOR
  std::optional<std::string> terminfo;  // TERMINFO
  std::optional<std::string> home;      // HOME
  // The character set of the locale that LC_ALL, LC_CTYPE or LANG name, as
  // the C library reports it ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1").
  std::optional<std::string> codeset;
  // Where the system keeps its compiled terminfo entries, searched last.
  std::vector<std::string> system_terminfo_directories = {
      "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_ENVIRONMENT_H_

#include "terminal/terminfo_entry.h"

#include <unistd.h>

// The low-level terminfo calls of libtinfo only; curses.h is here for
// use_env, nothing of its screen handling is used. Both headers define
// macros with common names, so they come last and stay in this file.
#include <curses.h>
#include <term.h>
// term.h makes every capability's long name a macro; this one is also the
// name of the entry's field.
#undef acs_chars

namespace kestro {
namespace {

std::optional<std::string> StringCapability(const char* name) {
  const char* value = tigetstr(name);
  // Null when absent or cancelled, -1 when `name` is not a string.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

std::optional<TerminfoEntry> LoadTerminfo(std::string_view term) {
  if (term.empty()) return std::nullopt;
  // The size comes from the terminal itself, never from LINES or COLUMNS.
  use_env(false);
  TERMINAL* const previous = cur_term;
  int found = 0;
  // With an error return setupterm prints nothing and never exits.
  if (setupterm(std::string(term).c_str(), STDOUT_FILENO, &found) != OK ||
      found != 1) {
    set_curterm(previous);
    return std::nullopt;
  }
  TerminfoEntry entry;
  const int colours = tigetnum("colors");
  entry.colours = colours < 0 ? 0 : colours;  // -1 absent, -2 not a number
  entry.acs_chars = StringCapability("acsc");
  entry.enter_alt_charset = StringCapability("smacs");
  entry.exit_alt_charset = StringCapability("rmacs");
  entry.enable_alt_charset = StringCapability("enacs");
  del_curterm(set_curterm(previous));
  return entry;
}

}  // namespace kestro

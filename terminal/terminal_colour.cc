/*
 * Settles the question from NO_COLOR and the terminal type where it can, and searches the terminfo
 * directories only when those leave it open.
 */
#include "terminal/terminal_colour.h"

#include "terminal/terminal_info.h"

namespace kestro {
namespace {

constexpr int kFewestColours = 8;

}  // namespace

bool TerminalHasColour(const TerminalEnvironment& env) {
  if (env.no_color && !env.no_color->empty()) return false;
  if (!env.term || env.term->empty() || *env.term == "dumb") return false;
  const std::optional<int> colours =
      FindTerminfoColours(TerminfoDirectories(env), *env.term);
  return colours && *colours >= kFewestColours;
}

}  // namespace kestro

/*
 * Decides on colour by ruling it out step by step, the user's wish first, so NO_COLOR overrides a
 * capable terminal.
 */
#include "terminal/terminal_colour.h"

namespace kestro {
namespace {

constexpr int kFewestColours = 8;

}  // namespace

bool TerminalHasColour(const TerminalEnvironment& env) {
  if (env.no_color && !env.no_color->empty()) return false;
  if (!env.term || env.term->empty() || *env.term == "dumb") return false;
  return env.terminfo && env.terminfo->colours >= kFewestColours;
}

}  // namespace kestro

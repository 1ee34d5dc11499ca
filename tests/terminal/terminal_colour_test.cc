/*
 * Checks the decision whether a terminal gets colour, made from a hand-filled environment. Each
 * case sets TERM, NO_COLOR and the terminfo entry directly, so the result doesn't depend on the
 * machine's own settings.
 */
#include "terminal/terminal_colour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/terminal_environment.h"
#include "terminal/terminfo_entry.h"

namespace kestro {
namespace {

// Sets just the colour count; the entry's other members keep their defaults.
TerminfoEntry WithColours(int colours) {
  TerminfoEntry entry;
  entry.colours = colours;
  return entry;
}

// TERM=dumb gets no colour even when its entry declares 8. The two counts tested on either side of
// the threshold are 2, which is too few, and 8, which is enough.
TEST(TerminalColourTest, DecidesFromNoColorTermAndTerminfo) {
  const struct {
    std::optional<std::string> term;
    std::optional<std::string> no_color;
    std::optional<TerminfoEntry> entry;
    bool colour;
  } cases[] = {
      {"t8", std::nullopt, WithColours(8), true},
      {"t256", std::nullopt, WithColours(256), true},
      {"t8", "1", WithColours(8), false},  // NO_COLOR asks for no colour
      {"t8", "", WithColours(8), true},    // an empty NO_COLOR does not
      {std::nullopt, std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
      {"dumb", std::nullopt, WithColours(8), false},
      {"t2", std::nullopt, WithColours(2), false},
      {"tnone", std::nullopt, WithColours(0), false},  // no colours declared
      {"unknown", std::nullopt, std::nullopt, false},  // no entry: none known
  };
  for (const auto& c : cases) {
    TerminalEnvironment env;
    env.term = c.term;
    env.no_color = c.no_color;
    env.terminfo = c.entry;
    EXPECT_EQ(TerminalHasColour(env), c.colour)
        << "TERM=" << c.term.value_or("(unset)")
        << " NO_COLOR=" << c.no_color.value_or("(unset)");
  }
}

}  // namespace
}  // namespace kestro

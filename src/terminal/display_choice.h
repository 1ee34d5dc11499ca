#ifndef KESTRO_TERMINAL_DISPLAY_CHOICE_H_
#define KESTRO_TERMINAL_DISPLAY_CHOICE_H_

#include <optional>
#include <string>

namespace kestro {

// The PC text screen that a terminal of an unknown size is taken for.
inline constexpr int kDisplayColumns = 80;
inline constexpr int kDisplayRows = 25;

// The smallest terminal the display is drawn on: the PC screen without its
// last row, which holds only the background window's bottom frame line.
inline constexpr int kSmallestColumns = 80;
inline constexpr int kSmallestRows = 24;

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The size of the terminal on `fd`, when it tells one.
std::optional<TerminalSize> TerminalSizeOf(int fd);

// Whether a run draws its full screen, and if a terminal goes without it,
// why ("terminal is 60x20, smaller than 80x24", "TERM is dumb"). Without a
// terminal (as under cron) there is no display and nothing to say.
struct DisplayChoice {
  bool full_screen = false;
  std::string why_not;
};

// A terminal of an unknown size is taken to be a PC screen of 80 x 25.
DisplayChoice ChooseDisplay(bool is_terminal,
                            const std::optional<TerminalSize>& size,
                            const std::optional<std::string>& term);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_DISPLAY_CHOICE_H_

/*
 * Measures a terminal and decides from its size and TERM whether the full screen is drawn. A size
 * that cannot be told comes back as nothing, which the choice accepts.
 */
#include "terminal/display_choice.h"

#include <sys/ioctl.h>

namespace kestro {

std::optional<TerminalSize> TerminalSizeOf(int fd) {
  winsize size{};
  // A zero in either dimension counts as unknown, so it is not refused as too small.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
      size.ws_row == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

DisplayChoice ChooseDisplay(bool is_terminal,
                            const std::optional<TerminalSize>& size,
                            const std::optional<std::string>& term) {
  if (!is_terminal) return DisplayChoice{};
  if (term == "dumb") return DisplayChoice{false, "TERM is dumb"};
  // 80x24 passes; 79x24 and 80x23 do not.
  if (size &&
      (size->columns < kSmallestColumns || size->rows < kSmallestRows)) {
    return DisplayChoice{false, "terminal is " + std::to_string(size->columns) +
                                    "x" + std::to_string(size->rows) +
                                    ", smaller than " +
                                    std::to_string(kSmallestColumns) + "x" +
                                    std::to_string(kSmallestRows)};
  }
  return DisplayChoice{true, {}};
}

}  // namespace kestro

/*
 * Gathers text in order until Release passes it on; text never released is lost.
 */
#include "run/held_console.h"

namespace kestro {

void HeldConsole::Write(std::string_view text) {
  if (hold_) {
    held_.append(text);
  } else {
    target_.Write(text);
  }
}

void HeldConsole::Release() {
  hold_ = false;
  if (held_.empty()) return;
  target_.Write(held_);
  held_.clear();
}

}  // namespace kestro

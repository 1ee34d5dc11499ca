#include "run/held_console.h"

namespace kestro {

HeldConsole::~HeldConsole() {
  if (!held_.empty() && interrupt_cleanup_ != nullptr) {
    interrupt_cleanup_->HoldBack({});
  }
}

void HeldConsole::Write(std::string_view text) {
  if (hold_) {
    held_.append(text);
    ShareWithCleanup();
  } else {
    target_.Write(text);
  }
}

// A signal while the lines go out may write them twice, but never loses
// them: they are let go of by the cleanup only once they are written.
void HeldConsole::Release() {
  hold_ = false;
  if (held_.empty()) return;
  target_.Write(held_);
  held_.clear();
  ShareWithCleanup();
}

void HeldConsole::ShareWithCleanup() {
  if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->HoldBack(held_);
}

}  // namespace kestro

#ifndef KESTRO_TERMINAL_TERMINAL_KEYBOARD_H_
#define KESTRO_TERMINAL_TERMINAL_KEYBOARD_H_

#include "platform/keyboard.h"

namespace kestro {

// Keys from a terminal (standard input) in the session's non-canonical
// mode: a key is there as soon as it is typed, one byte at a time. Once the
// input has ended or failed, no key is ever waiting again, so a loop that
// empties the keyboard ends.
class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  bool KeyWaiting() override;
  int TakeKey() override;

 private:
  int fd_;
  bool ended_ = false;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_KEYBOARD_H_

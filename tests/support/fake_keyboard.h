#ifndef KESTRO_TESTS_SUPPORT_FAKE_KEYBOARD_H_
#define KESTRO_TESTS_SUPPORT_FAKE_KEYBOARD_H_

#include <deque>
#include <functional>
#include <initializer_list>

#include "platform/keyboard.h"

namespace kestro::test_support {

// A keyboard buffer that a test fills. `before_look` runs at every
// KeyWaiting first, so a test can press a key at a chosen moment.
class FakeKeyboard final : public Keyboard {
 public:
  // One key; an extended key gives two bytes.
  void Press(std::initializer_list<int> bytes) {
    buffer.insert(buffer.end(), bytes);
  }

  bool KeyWaiting() override {
    ++looks;
    if (before_look) before_look();
    return !buffer.empty();
  }
  int TakeKey() override {
    if (buffer.empty()) return 0;
    ++taken;
    const int byte = buffer.front();
    buffer.pop_front();
    return byte;
  }

  std::deque<int> buffer;
  std::function<void()> before_look;
  int looks = 0;
  int taken = 0;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAKE_KEYBOARD_H_

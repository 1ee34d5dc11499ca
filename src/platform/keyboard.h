#ifndef KESTRO_PLATFORM_KEYBOARD_H_
#define KESTRO_PLATFORM_KEYBOARD_H_

namespace kestro {

// The platform seam for key input while the display is up.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting; consumes nothing.
  virtual bool KeyWaiting() = 0;
  // Takes the next key's byte; an extended key yields its bytes one per call.
  virtual int TakeKey() = 0;
};

// Headless: no key is ever waiting.
class NoKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  int TakeKey() override { return 0; }
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_KEYBOARD_H_
